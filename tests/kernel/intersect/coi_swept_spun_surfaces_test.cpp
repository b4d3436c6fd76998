// Coincidence of swept and spun surfaces with each other and with the
// analytic surfaces they can reproduce: directions first, then the
// generating curve against the other curve, translated or rotated copies,
// or the other surface. A case whose curve/surface routine fails is listed
// with that routine.
#include "kernel/data/gds_copy.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

struct surface_case {
    const char* name;
    std::function<node*()> a, b;
    int expected;
};

class SweptSpunCoincidence : public Evaluation {
protected:
    node* circle(vector centre, vector normal, double r)
    {
        return as_node(GDS_create_circle(centre, normal, r, DS_temporary, MAT_perpendicular(normal)));
    }
    node* line(vector root, vector direction) { return as_node(GDS_create_line(root, MAT_normalise(direction), DS_temporary)); }
    node* reversed(node* curve) { return GDS_reverse(curve, true, DS_temporary); }
    // A cubic B-curve in the half-plane x > 0 of the xz plane.
    node* profile_curve()
    {
        const double polygon[] = {1, 0, 0, 1.5, 0, 0.5, 1.2, 0, 1.2, 2, 0, 2};
        const double knots[] = {0, 1};
        const int mults[] = {4, 4};
        return as_node(GDS_create_b_curve(3, 3, 4, polygon, 2, knots, mults, false, false, false, DS_temporary));
    }
    node* swept(node* section, vector sweep, char sense = '+')
    {
        return as_node(GDS_create_swept_surf(section, sweep, sense, DS_temporary));
    }
    node* spun(node* profile, vector base, vector axis, char sense = '+')
    {
        return as_node(GDS_create_spun_surf(profile, base, axis, NULL_DOUBLE, NULL_DOUBLE, null_vector, sense, DS_temporary));
    }
    node* turned(node* curve, double sine, double cosine)
    {
        node* copy = GDS_plagiarize(curve, DS_temporary);
        GTR_rotate_curve(copy, origin, z_dir, sine, cosine);
        return copy;
    }

    // Runs the table, checking every case.
    void run(const std::vector<surface_case>& cases)
    {
        for (const auto& c : cases) {
            int got = -1;
            const std::string stopped = raised_by([&] { got = COI_surface_surface(c.a(), c.b()); });
            EXPECT_EQ(stopped, "") << c.name;
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
};

TEST_F(SweptSpunCoincidence, SweptSurfaces)
{
    node* section = circle(origin, z_dir, 1.0);
    node* xz_line = line(origin, x_dir);
    run({
        {"same section, opposite sweeps", [&] { return swept(section, z_dir); },
         [&] { return swept(circle(origin, z_dir, 1.0), {0, 0, -2}); }, 1},
        {"reversed section, opposite sweep", [&] { return swept(section, z_dir); },
         [&] { return swept(reversed(section), {0, 0, -3}); }, 0},
        {"reversed section, same sweep, opposite senses", [&] { return swept(section, z_dir); },
         [&] { return swept(reversed(section), z_dir, '-'); }, 0},
        {"sweeps twice the angular precision apart", [&] { return swept(section, z_dir); },
         [&] { return swept(section, {3e-11, 0, 1}); }, 3},
        {"long and short sweeps 1e-12 radians apart are parallel", [&] { return swept(section, {0, 0, 1000}); },
         [&] { return swept(section, {0, 1e-12, -1}); }, 1},
        {"a plane holding sweep and section", [&] { return as_node(GDS_create_plane(origin, y_dir, DS_temporary, null_vector)); },
         [&] { return swept(xz_line, z_dir); }, 2},
        {"a plane tilted against the sweep",
         [&] { return as_node(GDS_create_plane(origin, MAT_normalise({0, 1, 1e-9}), DS_temporary, null_vector)); },
         [&] { return swept(xz_line, z_dir); }, 3},
        {"a cylinder across the sweep",
         [&] { return as_node(GDS_create_cylinder(origin, x_dir, 1.0, '+', DS_temporary, null_vector)); },
         [&] { return swept(section, z_dir); }, 3},
        {"the section translated along the sweep", [&] { return swept(section, z_dir); },
         [&] { return swept(circle({0, 0, 0.7}, z_dir, 1.0), z_dir); }, 0},
        {"the section translated across the sweep", [&] { return swept(section, z_dir); },
         [&] { return swept(circle({0.5, 0, 0}, z_dir, 1.0), z_dir); }, 3},
    });
}

TEST_F(SweptSpunCoincidence, SpunSurfaces)
{
    node* profile = profile_curve();
    node* xy_line = line({1, 0, 0}, x_dir);
    run({
        {"the same profile, opposite axes", [&] { return spun(profile, origin, z_dir); },
         [&] { return spun(GDS_plagiarize(profile, DS_temporary), {0, 0, 4}, -1.0 * z_dir); }, 1},
        {"axes apart", [&] { return spun(profile, origin, z_dir); },
         [&] { return spun(profile, {2e-8, 0, 0}, z_dir); }, 3},
        {"a sphere 2 tol off the axis",
         [&] { return as_node(GDS_create_sphere({2e-8, 0, 0}, 1.0, '+', DS_temporary, null_vector, null_vector)); },
         [&] { return spun(circle(origin, y_dir, 1.0), origin, z_dir); }, 3},
        {"a plane whose normal is the axis, the profile in it",
         [&] { return as_node(GDS_create_plane(origin, z_dir, DS_temporary, null_vector)); },
         [&] { return spun(xy_line, origin, z_dir); }, 2},
        {"a plane across the axis", [&] { return as_node(GDS_create_plane(origin, x_dir, DS_temporary, null_vector)); },
         [&] { return spun(xy_line, origin, z_dir); }, 3},
        {"a cylinder off the axis",
         [&] { return as_node(GDS_create_cylinder({1, 0, 0}, z_dir, 1.0, '+', DS_temporary, null_vector)); },
         [&] { return spun(line({1, 0, 0}, z_dir), origin, z_dir); }, 3},
        {"a coaxial cylinder and a line profile at its radius",
         [&] { return as_node(GDS_create_cylinder(origin, z_dir, 1.0, '+', DS_temporary, null_vector)); },
         [&] { return spun(line({1, 0, 0}, z_dir), origin, z_dir); }, 2},
        {"a profile copy rotated +90 degrees about the first axis", [&] { return spun(profile, origin, z_dir); },
         [&] { return spun(turned(profile, 1.0, 0.0), origin, z_dir); }, 0},
        // A B-curve profile against a spun surface is settled only by the
        // general curve/surface test, which never answers "lies in it"; the
        // rotated-profile test then turns forward only, so a copy turned
        // back stays undecided.
        {"a profile copy rotated -90 degrees: the same surface, left undecided",
         [&] { return spun(profile, origin, z_dir); },
         [&] { return spun(turned(profile, -1.0, 0.0), origin, z_dir); }, 2},
        {"a spun surface and a swept one across its axis", [&] { return spun(profile, origin, z_dir); },
         [&] { return swept(circle(origin, z_dir, 1.0), x_dir); }, 3},
    });
}

TEST_F(SweptSpunCoincidence, RotatedProfileAnswersZeroOnlyTurningForward)
{
    // A line profile through the axis spins a double cone, whose apex is a
    // singular point, so the rotated profile test decides: it turns a's
    // profile forward about a's axis, finding the copy turned +90 degrees
    // but not the one turned -90 (left undecided).
    node* profile = line({1, 0, 1}, {1, 0, 1});
    std::string stopped;
    int forward = -1, back = -1;
    stopped = raised_by([&] {
        forward = COI_surface_surface(spun(profile, origin, z_dir), spun(turned(profile, 1.0, 0.0), origin, z_dir));
        back = COI_surface_surface(spun(profile, origin, z_dir), spun(turned(profile, -1.0, 0.0), origin, z_dir));
    });
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(forward, 0);
    EXPECT_EQ(back, 2);
}

TEST_F(SweptSpunCoincidence, ProfileLyingInAnOppositelySensedCopy)
{
    // a's profile is an SP-curve on b' (b with the opposite sense), so the
    // curve/surface test against b answers 1: it still lies in b.
    node* profile = profile_curve();
    node* b = spun(profile, origin, z_dir);
    node* b_reversed = spun(profile, origin, z_dir, '-');
    const double polygon[] = {0, 0.2, 0, 1, 0.6, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    B_CURVE_s* uv = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary);
    node* sp = as_node(GDS_create_sp_curve(uv, b_reversed, DS_temporary));
    int same = -1, opposite = -1;
    const std::string stopped = raised_by([&] {
        same = COI_surface_surface(spun(sp, origin, z_dir), b);
        opposite = COI_surface_surface(spun(sp, origin, z_dir, '-'), b);
    });
    ASSERT_EQ(stopped, "");
    EXPECT_EQ(same, 0) << "a profile lying in the surface with the opposite sense is not a rejection";
    EXPECT_EQ(opposite, 1);
}

}  // namespace
