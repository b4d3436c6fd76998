// Swept surfaces: a line along the sweep under every option, the plane and
// cylinder of circles and ellipses, the oblique circle whose profile becomes
// its projection, B-curves as planes and as B-surfaces of two or four rows,
// a PE profile asked permanent (its projected profile must survive the
// frame), and nothing left in the frame after a call, a refusal included.
#include "tests/kernel/construct/derived_geometry_fixture.h"

namespace {

using SweptSurfaces = DerivedGeometry;

// The tests below read code 4 as a surface made, 2 as a profile running along the sweep and 0 as a
// profile of an unsupported kind; with 2 and 0 the surface is null, so check the code before the
// pointer.
struct swept {
    int code;
    node* surface;
};

// Both ends are evaluated on the same curve, so position and parameter agree. The sweep goes
// through with its length and sign as given, since some results depend on them: the cylinder's
// sense and the far row of a B-surface.
swept sweep_piece(node* curve, double t0, double t1, vector sweep, int option, int perm = DS_temporary)
{
    const cvec start = DerivedGeometry::at(curve, t0), end = DerivedGeometry::at(curve, t1);
    node* surface = nullptr;
    const int code = CNS_swept_surface(&surface, &start, &end, sweep, option, perm);
    return {code, surface};
}

// Points of the profile piece, moved along the unit sweep, lie on the
// surface: checked on planes, cylinders and swept surfaces over the profile
// itself.
void expect_holds_sweep(node* surface, node* curve, vector s, const char* name)
{
    // Nine samples with t from 0 to 0.8 and the distance from 0 to 2.4. The callers sweep the
    // piece from 0 to 1, so the samples stay inside it, and s must be a unit vector for the
    // distance to be a true length.
    for (int i = 0; i <= 8; ++i) {
        const double t = 0.1 * i, along = 0.3 * i;
        const vector p = DerivedGeometry::point_of(curve, t) + along * s;
        switch (DS_node_type(surface)) {
        case PLANE_nt: {
            const auto* plane = reinterpret_cast<PLANE_s*>(surface);
            EXPECT_NEAR(dot(p - plane->pvec, plane->normal), 0.0, 1e-12) << name << ": point " << i;
            break;
        }
        case CYLINDER_nt: {
            const auto* cylinder = reinterpret_cast<CYLINDER_s*>(surface);
            // The foot on the axis makes the check independent of where along the axis the sample
            // lies: its distance to the foot has to be the radius.
            const vector foot = MAT_project_point_on_line(p, cylinder->pvec, cylinder->axis);
            EXPECT_NEAR(gap(p, foot), cylinder->radius, 1e-12) << name << ": point " << i;
            break;
        }
        case SWEPT_SURF_nt:
            // On a swept surface the check evaluates at the profile's own parameter, which names
            // the same point only when the section is that very curve. Over another section the
            // helper returns without comparing.
            if (reinterpret_cast<SWEPT_SURF_s*>(surface)->section != curve) return;
            // The first surface parameter is the profile's, the second the distance along the unit
            // sweep, so (0.2, 0.6) is the profile's point at 0.2 moved by 0.6.
            EXPECT_LT(gap(DerivedGeometry::surface_point(surface, t, along), p), 1e-12) << name << ": point " << i;
            break;
        default: ADD_FAILURE() << name << ": unexpected surface type"; return;
        }
    }
}

}  // namespace

TEST_F(SweptSurfaces, LineAlongTheSweepGivesTwoForEveryOptionAndLeavesNothing)
{
    node* upright = line({1, 2, 3}, Z);
    for (int option = 0; option <= 3; ++option) {
        swept result{};
        const int left = left_behind([&] {
            // The sweep runs against the line's direction and is two long: neither sign nor length
            // may keep the line from counting as parallel.
            result = sweep_piece(upright, 0, 1, {0, 0, -2}, option);
            return std::vector<node*>{result.surface};
        });
        EXPECT_EQ(result.code, 2) << "option " << option;
        EXPECT_EQ(result.surface, nullptr) << "option " << option;
        EXPECT_EQ(left, 0) << "option " << option;
    }
    const swept across = sweep_piece(line(origin, X), 0, 1, Z, 1);
    ASSERT_EQ(across.code, 4);
    ASSERT_EQ(DS_node_type(across.surface), PLANE_nt);
    // With d = X and the sweep along Z the cross product is (0, -1, 0), which fixes the side the
    // normal points to as well as the plane.
    EXPECT_LT(gap(reinterpret_cast<PLANE_s*>(across.surface)->normal, {0, -1, 0}), 1e-15) << "d x sweep";
    // Option 0 asks for the general form, so the same line that gave a plane has to stay a swept
    // surface.
    const swept general = sweep_piece(line(origin, X), 0, 1, Z, 0);
    ASSERT_EQ(general.code, 4);
    EXPECT_EQ(DS_node_type(general.surface), SWEPT_SURF_nt);
}

TEST_F(SweptSurfaces, CirclesAndEllipsesGiveTheirExactSurfaces)
{
    node* c = circle({1, 0, 0}, Z, 2, X);
    // In the ellipse that becomes a cylinder the major axis is tilted 60 degrees out of the plane
    // z = 0: its radius 2 projects along Z to 2 * 0.5 = 1, equal to the minor radius 1, which lies
    // along Y and keeps its length.
    struct {
        const char* name;
        node* curve;
        vector sweep;
        int option;
        int type;
    } cases[] = {
        {"circle along its normal: cylinder", c, {0, 0, 3}, 1, CYLINDER_nt},
        {"circle against its normal: cylinder", c, {0, 0, -3}, 1, CYLINDER_nt},
        {"circle in its plane: plane", c, {0, 1, 0}, 1, PLANE_nt},
        {"circle obliquely, option 1: general over the circle", c, {1, 0, 1}, 1, SWEPT_SURF_nt},
        {"circle obliquely, option 0: general", c, {0, 0, 1}, 0, SWEPT_SURF_nt},
        {"ellipse whose projection along the sweep is a circle: cylinder",
         ellipse(origin, {sin60, 0, 0.5}, 2, {0.5, 0, -sin60}, 1), {0, 0, 1}, 1, CYLINDER_nt},
        {"ellipse along its normal: general", ellipse(origin, Z, 2, X, 1), Z, 1, SWEPT_SURF_nt},
        {"ellipse in its plane: plane", ellipse(origin, Z, 2, X, 1), X, 1, PLANE_nt},
    };
    for (const auto& k : cases) {
        swept result{};
        int type = 0;
        const int left = left_behind([&] {
            result = sweep_piece(k.curve, 0, 1, k.sweep, k.option);
            if (result.code == 4) {
                type = DS_node_type(result.surface);
                // The helper measures distance along a unit vector, while the table's sweeps have
                // lengths such as 3 or the square root of 2, hence the normalising.
                expect_holds_sweep(result.surface, k.curve, MAT_normalise(k.sweep), k.name);
            }
            return std::vector<node*>{result.surface};
        });
        EXPECT_EQ(result.code, 4) << k.name;
        EXPECT_EQ(type, k.type) << k.name;
        EXPECT_EQ(left, 0) << k.name << ": the temporary projection is gone";
    }
    const swept cylinder = sweep_piece(c, 0, 1, {0, 0, 3}, 1);
    EXPECT_EQ(reinterpret_cast<CYLINDER_s*>(cylinder.surface)->radius, 2.0);
    EXPECT_EQ(reinterpret_cast<CYLINDER_s*>(cylinder.surface)->sense, '+');
    // Reversing the sweep leaves the cylinder's shape alone but turns its sense, so the sign of
    // the sweep against the circle's normal shows up in the result.
    EXPECT_EQ(reinterpret_cast<CYLINDER_s*>(sweep_piece(c, 0, 1, {0, 0, -3}, 1).surface)->sense, '-');
    // The plane of a sweep in the circle's plane passes through the piece's end.
    const swept plane = sweep_piece(c, 0, 1, {0, 1, 0}, 1);
    const vector end = point_of(c, 1);
    const auto* p = reinterpret_cast<PLANE_s*>(plane.surface);
    EXPECT_EQ(p->pvec, end);
    EXPECT_NEAR(dot(p->normal, {0, 1, 0}), 0.0, 1e-15);
}

TEST_F(SweptSurfaces, ObliqueCircleWithOptionTwoIsSweptOverItsEllipse)
{
    node* c = circle({1, 0, 0}, Z, 2, X);
    const vector sweep{1, 0, 1};
    for (const int option : {2, 3}) {
        swept result{};
        // Stays null when the call fails, so that the list of expected nodes can be built without
        // reading the section of a missing surface.
        node* profile = nullptr;
        const int left = left_behind([&] {
            result = sweep_piece(c, 0, 1, sweep, option);
            if (result.code == 4) profile = reinterpret_cast<SWEPT_SURF_s*>(result.surface)->section;
            // The ellipse is a node of its own, made along with the surface. It has to be named
            // here beside it, or it would count as left behind.
            return std::vector<node*>{result.surface, profile};
        });
        ASSERT_EQ(result.code, 4) << "option " << option;
        EXPECT_EQ(left, 0) << "the surface and its profile are all that is made";
    }
    const swept result = sweep_piece(c, 0, 1, sweep, 2);
    const auto* surface = reinterpret_cast<SWEPT_SURF_s*>(result.surface);
    ASSERT_EQ(DS_node_type(surface), SWEPT_SURF_nt);
    ASSERT_EQ(DS_node_type(surface->section), ELLIPSE_nt);
    const auto* e = reinterpret_cast<ELLIPSE_s*>(surface->section);
    EXPECT_LT(gap(e->normal, MAT_normalise(sweep)), 1e-15) << "in the plane normal to the sweep";
    EXPECT_NEAR(e->major_radius, 2.0, 1e-12);
    // The sweep is at 45 degrees to the circle's plane. The diameter along Y is normal to the
    // sweep and keeps radius 2, while the one along X shortens to 2 * cos 45 = 1.414.
    EXPECT_NEAR(e->minor_radius, 2.0 * std::sqrt(0.5), 1e-12);
    EXPECT_EQ(surface->scale, NULL_DOUBLE);
    expect_holds_sweep(result.surface, c, MAT_normalise(sweep), "oblique circle");
}

TEST_F(SweptSurfaces, BCurvesGivePlanesAndBSurfacesOfTwoOrFourRows)
{
    // The control points lie in z = 0. The sweep (0, 1, 0) stays in that plane and gives a plane,
    // while (0.5, 0, 2) leaves it and needs a real surface.
    node* b = b_curve(3, {0, 0, 0, 1, 2, 0, 3, 2, 0, 4, 0, 0});
    struct {
        int option;
        vector sweep;
        int type;
        int rows;
    } cases[] = {{1, {0, 1, 0}, PLANE_nt, 0},
                 {1, {0.5, 0, 2}, SWEPT_SURF_nt, 0},
                 {0, {0.5, 0, 2}, SWEPT_SURF_nt, 0},
                 {2, {0.5, 0, 2}, B_SURFACE_nt, 2},
                 {3, {0.5, 0, 2}, B_SURFACE_nt, 4}};
    for (const auto& k : cases) {
        const vector sweep = k.sweep;
        swept result{};
        const int left = left_behind([&] {
            result = sweep_piece(b, 0, 1, sweep, k.option);
            return std::vector<node*>{result.surface};
        });
        ASSERT_EQ(result.code, 4) << "option " << k.option;
        EXPECT_EQ(left, 0) << "option " << k.option;
        result = sweep_piece(b, 0, 1, sweep, k.option);
        ASSERT_EQ(DS_node_type(result.surface), k.type) << "option " << k.option;
        // The row count in the table is read just for B-surfaces; the zeros of the other cases are
        // fillers.
        if (k.type != B_SURFACE_nt) continue;
        const NURBS_SURF_s* nurbs = reinterpret_cast<B_SURFACE_s*>(result.surface)->nurbs;
        EXPECT_EQ(nurbs->n_v_vertices, k.rows) << "control rows along the sweep, option " << k.option;
        // The full sweep vector: the far row is the profile moved by it.
        for (int i = 0; i <= 10; ++i) {
            // The second parameter runs from 0 to 1 over the whole sweep here, unlike a swept
            // surface, where it is a distance. At 1 the point is therefore moved by (0.5, 0, 2)
            // itself and not by its unit vector.
            const vector far = surface_point(result.surface, 0.1 * i, 1.0);
            EXPECT_LT(gap(far, point_of(b, 0.1 * i) + sweep), 1e-12) << "option " << k.option << " u " << 0.1 * i;
        }
    }
    // A straight B-curve along the sweep.
    node* straight = b_curve(1, {0, 0, 0, 0, 0, 1});
    // A degree 1 B-curve from the origin to (0, 0, 1) is a straight line in another form and must
    // give the same code 2 as the line does.
    EXPECT_EQ(sweep_piece(straight, 0, 1, {0, 0, 5}, 1).code, 2);
}

TEST_F(SweptSurfaces, PermanentSurfaceOverAPeProfileKeepsItsProfileBeyondTheFrame)
{
    int status = -1;
    node* helix = as_node(CNS_ext_pe_curve(&status, 9, "ZEL/helix", 1, 0, nullptr, 0, nullptr, nullptr, DS_permanent));
    ASSERT_EQ(status, 0);
    const vector sweep{0, 0, 1};
    // Set before the call, so that whatever temporary nodes the call makes come after the mark and
    // can be counted and then cleared.
    node* mark = DS_temp_mark();
    node* surface = nullptr;
    // An error unwinding out of the call is turned into text, empty when there was none. The
    // surface is declared outside so that it can still be read afterwards.
    const std::string raised = raised_by([&] {
        const cvec start = at(helix, 0.0), end = at(helix, 0.5);
        EXPECT_EQ(CNS_swept_surface(&surface, &start, &end, sweep, 1, DS_permanent), 4);
    });
    ASSERT_EQ(raised, "");
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(DS_node_type(surface), SWEPT_SURF_nt);
    EXPECT_EQ(DS_node_permanence(surface), DS_permanent);
    node* profile = reinterpret_cast<SWEPT_SURF_s*>(surface)->section;
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(DS_node_permanence(profile), DS_permanent) << "the projected profile is permanent with its surface";
    // The count has to come before the clearing, which would remove the very nodes it looks for.
    EXPECT_EQ(left_after(mark), 0) << "nothing temporary is left";
    DS_temp_clear(mark);
    EXPECT_TRUE(DS_validate(profile, CURVE_cl)) << "the profile survives the clearing of the frame";
    // It still evaluates: the helix's points projected along the sweep.
    const vector p = point_of(profile, 0.25);
    // The sweep is Z, so the plane normal to it through the start is one of constant z: the
    // projected point at 0.25 has the height of the helix at 0, not its own.
    EXPECT_NEAR(p.z, point_of(helix, 0.0).z, 1e-9) << "in the plane through the start normal to the sweep";
}

TEST_F(SweptSurfaces, UnsupportedProfileGivesZero)
{
    node* parabola = as_node(GDS_create_parabola(origin, Z, X, 1.0, DS_temporary));
    // The ends are written by hand and not evaluated: the refusal is expected for the kind of
    // curve.
    const cvec start{parabola, origin, 0.0}, end{parabola, {1, 0.25, 0}, 1.0};
    node* surface = parabola;  // set to null on entry
    EXPECT_EQ(CNS_swept_surface(&surface, &start, &end, Z, 1, DS_temporary), 0);
    EXPECT_EQ(surface, nullptr);
}
