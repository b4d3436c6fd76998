// Point in face by its routes called directly: the closed forms of ring
// loops, the model-space rays and the loop-data method must agree with
// each other and with answers the test computes itself, on random points;
// loops once around a torus tube; points with no periodic image in a loop's
// parameter box.
#include "tests/kernel/geometry/face_loop_fixture.h"

#include "kernel/geometry/qsu.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

class PointInFaceRoutes : public FaceLoops {
protected:
    static std::vector<LOOP_s*> loops_of(FACE_s* f)
    {
        std::vector<LOOP_s*> loops;
        for (LOOP_s* l = f->loop; l != nullptr; l = l->next) loops.push_back(l);
        return loops;
    }

    // The loop-data method on every loop of the face: 1 inside, 2 outside.
    static std::vector<int> by_loop_data(FACE_s* f, std::vector<svec> points)
    {
        std::vector<LOOP_s*> loops = loops_of(f);
        LIST_s* data = QTP_make_loop_data(loops.data(), static_cast<int>(loops.size()));
        const int n = static_cast<int>(points.size());
        std::vector<int> results(n, QTP_point_inside);
        std::vector<unsigned char> decided(n, 0);
        QTP__inside_sub_loops(results.data(), decided.data(), data, points.data(), n, f->sense == '-' ? 1 : 0, false);
        return results;
    }

    // The closed forms of ring loops, given the loops' model boxes.
    static std::vector<int> by_closed_form(FACE_s* f, std::vector<svec> points, const std::vector<box>& boxes)
    {
        std::vector<LOOP_s*> loops = loops_of(f);
        const int n = static_cast<int>(points.size());
        std::vector<int> results(n, QTP_point_inside);
        std::vector<unsigned char> decided(n, 0);
        EXPECT_TRUE(QTP__pif_simple_cases(results.data(), decided.data(), loops.data(), static_cast<int>(loops.size()),
                                          points.data(), n, boxes.empty() ? nullptr : boxes.data(), f->sense))
            << "random points lie away from the rings";
        return results;
    }

    // Model-space rays, loop by loop as point in face runs them: a point
    // outside any loop is outside. Points the rays leave undecided get 0.
    static std::vector<int> by_rays(FACE_s* f, std::vector<svec> points)
    {
        const int n = static_cast<int>(points.size());
        std::vector<int> results(n, QTP_point_inside);
        std::vector<unsigned char> outside(n, 0), settled(n, 1);
        for (LOOP_s* l : loops_of(f)) {
            std::vector<int> r(n, QTP_point_inside);
            std::vector<node*> topology(n, nullptr);
            std::vector<unsigned char> decided(n, 0);
            QTP__pil_analytic(r.data(), topology.data(), decided.data(), points.data(), n, l, nullptr);
            for (int i = 0; i < n; ++i) {
                if (!decided[i] || (r[i] != QTP_point_inside && r[i] != QTP_point_outside)) settled[i] = 0;
                else if (r[i] == QTP_point_outside) outside[i] = 1;
            }
        }
        for (int i = 0; i < n; ++i)
            results[i] = outside[i] ? QTP_point_outside : settled[i] ? QTP_point_inside : 0;
        return results;
    }

    static box box_of(vector low, vector high) { return box{{low.x, high.x}, {low.y, high.y}, {low.z, high.z}}; }
};

// The winding number of a closed polygon about q, in the xy plane.
int winding_number(const std::vector<vector>& polygon, vector q)
{
    int w = 0;
    const int n = static_cast<int>(polygon.size());
    for (int i = 0; i < n; ++i) {
        const vector a = polygon[i], b = polygon[(i + 1) % n];
        const double side = (b.x - a.x) * (q.y - a.y) - (q.x - a.x) * (b.y - a.y);
        if (a.y <= q.y && b.y > q.y && side > 0) ++w;
        if (a.y > q.y && b.y <= q.y && side < 0) --w;
    }
    return w;
}

// A flat bicubic sheet over [0, 10] x [0, 10] in z = 0, parameters [0, 1]^2.
B_SURFACE_s* flat_sheet()
{
    std::vector<double> vertices;
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            vertices.push_back(10.0 * a / 3.0);
            vertices.push_back(10.0 * b / 3.0);
            vertices.push_back(0.0);
        }
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return GDS_create_b_surface_of_data(3, 3, 4, 4, vertices.data(), 2, 2, knots, knots, mults, mults, false, false,
                                        false, false, false, 3, '+', DS_temporary);
}

}  // namespace

// Ring loops have closed forms; the loop-data method reaches the same
// answers the slow way, and both agree with the geometry itself.
TEST_F(PointInFaceRoutes, ClosedFormsAndLoopDataAgreeOnRandomPoints)
{
    std::mt19937 random(1255);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double two_pi = 2 * std::numbers::pi;

    struct route_case {
        const char* name;
        std::function<FACE_s*()> build;
        std::function<svec(node*)> sample;          // a random point of the surface
        std::function<bool(vector)> inside;         // the exact answer
        std::vector<box> boxes;                     // the loops' boxes, when the closed form needs them
    };
    node* p = plane();
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, Z, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    const route_case cases[] = {
        {"an annulus on a plane",
         [&] {
             FACE_s* f = face(p);
             ring_loop(f, circle({1, 1, 0}, Z, 3.0));
             ring_loop(f, circle({1, 1, 0}, -Z, 1.0));
             return f;
         },
         [&](node* s) { return at(s, {-4 + 10 * unit(random), -4 + 10 * unit(random), 0}); },
         [](vector q) {
             const double r = std::hypot(q.x - 1, q.y - 1);
             return r > 1.0 && r < 3.0;
         },
         {}},
        {"a cap of a sphere",
         [&] {
             FACE_s* f = face(sphere);
             ring_loop(f, circle({0, 0, 1}, Z, std::sqrt(3.0)));
             return f;
         },
         [&](node* s) {
             const double z = -2 + 4 * unit(random), a = two_pi * unit(random), r = std::sqrt(4 - z * z);
             return at(s, {r * std::cos(a), r * std::sin(a), z});
         },
         [](vector q) { return q.z > 1.0; },
         {}},
        {"a band of a cylinder",
         [&] {
             FACE_s* f = face(cylinder);
             ring_loop(f, circle({0, 0, 0}, Z, 1.0));
             ring_loop(f, circle({0, 0, 2}, -Z, 1.0));
             return f;
         },
         [&](node* s) {
             const double a = two_pi * unit(random);
             return at(s, {std::cos(a), std::sin(a), -1 + 4 * unit(random)});
         },
         [](vector q) { return q.z > 0.0 && q.z < 2.0; },
         {box_of({-1, -1, 0}, {1, 1, 0}), box_of({-1, -1, 2}, {1, 1, 2})}},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.name);
        FACE_s* f = c.build();
        std::vector<svec> points;
        for (int i = 0; i < 300; ++i) points.push_back(c.sample(f->surface));
        const std::vector<int> closed = by_closed_form(f, points, c.boxes);
        std::vector<int> slow;
        const std::string failed_in = unavailable_met([&] { slow = by_loop_data(f, points); });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        for (std::size_t i = 0; i < points.size(); ++i) {
            const int exact = c.inside(points[i].pvec) ? QTP_point_inside : QTP_point_outside;
            EXPECT_EQ(closed[i], exact) << "closed form, point " << i;
            EXPECT_EQ(slow[i], exact) << "loop data, point " << i;
        }
    }
}

// Polygons of lines on a plane and on a flat B-surface: the loop-data
// method agrees with a winding number, and the rays agree wherever they
// decide (a ray that meets an intersector failure leaves the point).
TEST_F(PointInFaceRoutes, PolygonFacesAgreeWithAWindingNumber)
{
    const std::vector<vector> star{{1, 1, 0}, {5, 2, 0}, {7, 0.5, 0}, {8.5, 4, 0}, {5, 8, 0}, {4, 4, 0}, {2, 6, 0}};
    const std::vector<vector> hole{{5, 3.5, 0}, {6, 3.5, 0}, {6, 4.5, 0}, {5.5, 5, 0}};
    std::vector<vector> hole_clockwise(hole.rbegin(), hole.rend());
    node* surfaces[] = {plane(), as_node(flat_sheet())};
    std::mt19937 random(77);
    std::uniform_real_distribution<double> coordinate(0.2, 9.8);
    for (node* surface : surfaces) {
        SCOPED_TRACE(DS_node_type(surface) == PLANE_nt ? "plane" : "flat B-surface");
        FACE_s* f = face(surface);
        polygon_loop(f, star);
        polygon_loop(f, hole_clockwise);
        std::vector<svec> points;
        for (int i = 0; i < 300; ++i) points.push_back(at(surface, {coordinate(random), coordinate(random), 0}));
        std::vector<int> slow, rays;
        const std::string failed_in = unavailable_met([&] {
            slow = by_loop_data(f, points);
            if (DS_node_type(surface) == PLANE_nt) rays = by_rays(f, points);
        });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        int decided_by_rays = 0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const vector q = points[i].pvec;
            const bool inside = winding_number(star, q) != 0 && winding_number(hole, q) == 0;
            const int exact = inside ? QTP_point_inside : QTP_point_outside;
            EXPECT_EQ(slow[i], exact) << "loop data, point " << i << " at " << q.x << ", " << q.y;
            if (!rays.empty() && rays[i] != 0) {
                ++decided_by_rays;
                EXPECT_EQ(rays[i], exact) << "rays, point " << i << " at " << q.x << ", " << q.y;
            }
        }
        if (!rays.empty()) RecordProperty("decided_by_rays", decided_by_rays);
    }
}

// A patch of a cone's side: the rays along its generators and the
// loop-data method agree with the patch's angle and height.
TEST_F(PointInFaceRoutes, ConePatchAgreesWithItsAngleAndHeight)
{
    node* cone = as_node(GDS_create_cone({0, 0, 1}, Z, 1.0, std::sin(0.5), std::cos(0.5), '+', DS_temporary, X));
    const double t = std::tan(0.5);
    FACE_s* f = face(cone);
    side_patch_loop(f, 1.0, 1.0, 1.0 + t, 2.0, 0.5, 1.5, false);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> angle(-0.5, 2.5), height(0.5, 2.5);
    std::vector<svec> points;
    for (int i = 0; i < 200; ++i) {
        const double a = angle(random), z = height(random), r = 1.0 + (z - 1.0) * t;
        points.push_back(at(cone, {r * std::cos(a), r * std::sin(a), z}));
    }
    std::vector<int> slow, rays;
    const std::string failed_in = unavailable_met([&] {
        slow = by_loop_data(f, points);
        rays = by_rays(f, points);
    });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    EXPECT_EQ(QTP_loop_type(f->loop, false), QTP_loop_simple_positive);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const vector q = points[i].pvec;
        const double a = std::atan2(q.y, q.x);
        const int exact = a > 0.5 && a < 1.5 && q.z > 1.0 && q.z < 2.0 ? QTP_point_inside : QTP_point_outside;
        EXPECT_EQ(slow[i], exact) << "loop data, point " << i;
        if (rays[i] != 0) {
            EXPECT_EQ(rays[i], exact) << "rays, point " << i;
        }
    }
}

// A circle once around a torus tube does not separate the torus: its loop
// is 'S', as is a second such circle on the same face; refinement, which
// only tells simple classes apart, leaves the class as it is.
TEST_F(PointInFaceRoutes, ALoopOnceAroundATorusTubeDoesNotSeparate)
{
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 4.0, 1.0, '+', DS_temporary, X));
    FACE_s* f = face(torus);
    LOOP_s* meridian = ring_loop(f, circle({4, 0, 0}, Y, 1.0));
    LOOP_s* other = ring_loop(f, circle({-4, 0, 0}, -Y, 1.0));
    int value = -1, refined = -1;
    const std::string failed_in = unavailable_met([&] {
        value = QTP_loop_type(meridian, false);
        refined = QTP_loop_type(other, true);
    });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    EXPECT_EQ(value, QTP_loop_single_non_sep);
    EXPECT_EQ(meridian->type, 'S');
    EXPECT_EQ(refined, QTP_loop_single_non_sep);
    for (HALFEDGE_s* h : {meridian->halfedge, other->halfedge}) EXPECT_EQ(h->polyline, nullptr) << "no polygon was built";
}

// A point whose angle has no image in a patch's parameter box is no
// candidate for the patch: it is outside at once, however far its
// parameter lies from the box.
TEST_F(PointInFaceRoutes, APointWithNoPeriodicImageInTheLoopsBoxIsOutside)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    FACE_s* f = face(cylinder);
    side_patch_loop(f, 1.0, 0.0, 1.0, 1.0, 0.5, 1.5, false);
    const struct {
        const char* name;
        double angle, z;
        int result;
    } cases[] = {
        {"inside the patch", 1.0, 0.5, QTP_point_inside},
        {"round the cylinder from it", 3.0, 0.5, QTP_point_outside},
        {"just short of the patch's start", 0.4, 0.5, QTP_point_outside},
        {"a whole turn back", 1.0 - 2 * std::numbers::pi, 0.5, QTP_point_inside},
    };
    std::vector<svec> points;
    for (const auto& c : cases) points.push_back(at(cylinder, {std::cos(c.angle), std::sin(c.angle), c.z}));
    const int n = static_cast<int>(points.size());
    std::vector<int> results(n, -1);
    std::vector<node*> topology(n, nullptr);
    const std::string failed_in = unavailable_met([&] {
        QTP_point_in_face(results.data(), topology.data(), points.data(), n, f, nullptr);
    });
    ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
    for (int i = 0; i < n; ++i) EXPECT_EQ(results[i], cases[i].result) << cases[i].name;
}

// A cone cut by a slanted plane: the cut is an ellipse, the pointed face
// below it holds the apex and the frustum above it does not. The rays along
// the cone's generators decide the apex, and only the pointed face's
// parameter box reaches the apex's v. With the ellipse given as an exact
// rational B-curve the ray entry cannot cross it yet (it answers 4) and the
// loop-data route decides the same points.
TEST_F(PointInFaceRoutes, TheApexLiesInThePointedFaceOfASlantedCut)
{
    // Apex at the origin, half angle 45 degrees: r = z, v = z - 1.
    const double s45 = std::sqrt(0.5);
    node* cone = as_node(GDS_create_cone({0, 0, 1}, Z, 1.0, s45, s45, '+', DS_temporary, X));
    // The plane z = 2 + x / 2 meets it in the ellipse through (4, 0, 4) and
    // (-4/3, 0, 4/3), centre (4/3, 0, 8/3), minor radius 4 / sqrt 3.
    const vector centre{4.0 / 3.0, 0, 8.0 / 3.0};
    const vector normal = (1.0 / std::sqrt(1.25)) * vector{-0.5, 0, 1};
    const vector major_axis = (1.0 / std::sqrt(5.0)) * vector{2, 0, 1};
    const vector minor_axis = cross(normal, major_axis);
    const double major = 4.0 / 3.0 * std::sqrt(5.0), minor = 4.0 / std::sqrt(3.0);
    node* ellipse = as_node(GDS_create_ellipse(centre, normal, major, major_axis, minor, DS_temporary));

    // The same ellipse as a rational quadratic B-curve: the nine-point circle
    // carried over by the ellipse's affine frame (weights are kept by it).
    std::vector<double> vertices;
    const double w = std::sqrt(0.5);
    const double square[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    for (int k = 0; k < 9; ++k) {
        const double weight = k % 2 == 0 ? 1.0 : w;
        const vector p = centre + (major * square[k][0]) * major_axis + (minor * square[k][1]) * minor_axis;
        for (double c : {p.x * weight, p.y * weight, p.z * weight, weight}) vertices.push_back(c);
    }
    const double knots[] = {0, 1, 2, 3, 4};
    const int multiplicities[] = {3, 2, 2, 2, 3};
    node* b_ellipse = as_node(GDS_create_b_curve(4, 2, 9, vertices.data(), 5, knots, multiplicities, false, true,
                                                 true, DS_temporary));

    // Walked along its direction the ellipse has the frustum on its left.
    const auto cut_faces = [&](node* curve) {
        FACE_s* frustum = face(cone);
        FACE_s* pointed = face(cone);
        EDGE_s* e = edge(curve, nullptr, nullptr);
        close_ring(add_loop(frustum), {halfedge_of(e, '+')});
        close_ring(add_loop(pointed), {halfedge_of(e, '-')});
        return std::pair{pointed, frustum};
    };
    // The apex, a point below the cut and one above it.
    const std::vector<vector> probes{{0, 0, 0}, {0, 1, 1}, {0, 3, 3}};
    const int in_pointed[] = {QTP_point_inside, QTP_point_inside, QTP_point_outside};
    const auto points = [&] {
        std::vector<svec> s;
        for (const vector& p : probes) s.push_back(at(cone, p));
        return s;
    };

    {
        SCOPED_TRACE("the ellipse");
        const auto [pointed, frustum] = cut_faces(ellipse);
        std::vector<int> rays_pointed, rays_frustum;
        const std::string failed_in = unavailable_met([&] {
            rays_pointed = by_rays(pointed, points());
            rays_frustum = by_rays(frustum, points());
        });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(rays_pointed[i], in_pointed[i]) << "pointed face, probe " << i;
            EXPECT_EQ(rays_frustum[i], in_pointed[i] == QTP_point_inside ? QTP_point_outside : QTP_point_inside)
                << "frustum, probe " << i;
        }
        interval u{}, v{};
        ASSERT_EQ(QTP_parameter_box(&u, &v, as_node(pointed), 0, nullptr), 1);
        EXPECT_LE(v.low, -1.0 + 1e-6) << "the pointed face reaches the apex";
        ASSERT_EQ(QTP_parameter_box(&u, &v, as_node(frustum), 0, nullptr), 1);
        EXPECT_GT(v.low, 0.3) << "the frustum stays above the cut's lowest point, v = 1/3";
    }
    {
        SCOPED_TRACE("the ellipse as a B-curve");
        const auto [pointed, frustum] = cut_faces(b_ellipse);
        std::vector<int> whole_pointed(probes.size()), whole_frustum(probes.size());
        std::vector<node*> topology(probes.size());
        const std::string failed_in = unavailable_met([&] {
            std::vector<svec> s = points();
            QTP_point_in_face(whole_pointed.data(), topology.data(), s.data(), static_cast<int>(s.size()), pointed,
                              nullptr);
            s = points();
            QTP_point_in_face(whole_frustum.data(), topology.data(), s.data(), static_cast<int>(s.size()), frustum,
                              nullptr);
        });
        ASSERT_EQ(failed_in, "") << "the call raised a failure in this routine";
        for (std::size_t i = 0; i < probes.size(); ++i) {
            EXPECT_EQ(whole_pointed[i], in_pointed[i]) << "pointed face, probe " << i;
            EXPECT_EQ(whole_frustum[i], in_pointed[i] == QTP_point_inside ? QTP_point_outside : QTP_point_inside)
                << "frustum, probe " << i;
        }
    }
}
