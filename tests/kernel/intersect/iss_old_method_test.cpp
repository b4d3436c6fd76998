// The plain road's old-method test (cylinder pairs by the angle of their
// axes, silhouette surfaces against blended edges, blended edges against
// their supports by the kind of spine, other pairs) and phase 2's special
// seeds: silhouette zeros of a spun surface against its silhouette
// surface, rulings and great circles cut with the other surface and
// relaxed onto both, and the outcome kinds each leaves.
#include "kernel/facet/sil.h"
#include "tests/kernel/intersect/iss_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Checks which surface pairs ISS__old_method_pair sends to the old method, and which special seeds
// ISS__phase2_special_seeds makes. A test builds simple surfaces, then old_method or seeds pushes
// the pair as a frame on the inherited stack and runs the routine on that stack with null
// parameter boxes. The shape flags are handed in by the test, not worked out from the surfaces, so
// they must suit the nodes they go with. Each seeds call resets the shared outcome, so its kind
// and code have to be read before the next call.
class IssOldMethod : public IntersectorFrame {
public:
    // Shape flags as the special step notes them: linear, planar,
    // symmetric, point symmetric, blended edge.
    struct flags {
        // Copied by position into the first five fields of ISS1_surface_shape, so the order here
        // must follow that struct.
        unsigned char f[5];
    };

protected:
    static node* blend_on(node* support_0, node* support_1, double r, node* spine)
    {
        // Both sides get the same radius and sense; only the support differs.
        const GDS_blend_side a{support_0, r, NULL_DOUBLE, 'R'}, b{support_1, r, NULL_DOUBLE, 'R'};
        return n(GDS_create_blended_edge(a, b, spine, '_', nullptr, nullptr, '+', DS_temporary));
    }
    static node* silhouette_of(node* surface, vector V)
    {
        return n(GDS_create_silh_surf(surface, GDS_view{true, V}, '+', DS_temporary));
    }
    // The spun tube: the circle of radius 1 about (3, 0, 0) in the xz-plane
    // turned about the z axis.
    static node* spun_tube()
    {
        node* profile = n(GDS_create_circle({3, 0, 0}, {0, -1, 0}, 1.0, DS_temporary, {1, 0, 0}));
        return n(GDS_create_spun_surf(profile, {0, 0, 0}, z_dir, NULL_DOUBLE, NULL_DOUBLE, x_dir, '+',
                                      DS_temporary));
    }

    bool old_method(node* s1, node* s2, int caller = ISS_caller_whole)
    {
        push(s1, s2, caller);
        const uvbox none{null_interval, null_interval};
        return ISS__old_method_pair(&stack, s1, s2, none, none);
    }

    static void set_shape(ISS1_surface_shape* shape, flags f)
    {
        *shape = ISS1_surface_shape{f.f[0], f.f[1], f.f[2], f.f[3], f.f[4], 0, 0, 0, {}, {}, {}, {}};
    }

    // Runs the special seed step on a fresh outcome and returns the linked list as a vector in
    // list order, which lets tests check a seed by its index. The entries are the step's own
    // records, not copies.
    std::vector<ISS2_bdry_pvec*> seeds(node* s1, flags f1, node* s2, flags f2)
    {
        push(s1, s2, ISS_caller_whole);
        outcome = ISS_special_outcome{};
        // Starting from 2 makes a change visible: the tests expect 0, 5 or 7 afterwards, or just
        // something other than 2.
        outcome.kind = 2;
        outcome.code = ISS_code_failure;
        set_shape(&outcome.surface[0].shape, f1);
        set_shape(&outcome.surface[1].shape, f2);
        const uvbox none{null_interval, null_interval};
        std::vector<ISS2_bdry_pvec*> out;
        for (ISS2_bdry_pvec* p = ISS__phase2_special_seeds(&outcome, none, none, &stack, s1, s2, RES_size_box());
             p != nullptr; p = p->next)
            out.push_back(p);
        return out;
    }

    static double distance_from(node* surface, vector p)
    {
        char exact = 0;
        double d = NULL_DOUBLE;
        vector gradient{};
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The distance starts as null, not zero, so a call that writes nothing
        // does not pass for a point on the surface.
        EXPECT_GE(QSU_distance(&exact, &d, &gradient, nullptr, surface, p, 0, NULL_DOUBLE), 0);
        return d;
    }

    ISS_special_outcome outcome{};
};

// Serves the silhouette surface, and also a cylinder and sphere pair, to show that the step goes
// by the flags and not by the node types.
constexpr IssOldMethod::flags no_shape{{0, 0, 0, 0, 0}};
constexpr IssOldMethod::flags plane_shape{{1, 1, 0, 0, 0}};
constexpr IssOldMethod::flags cylinder_shape{{1, 0, 1, 0, 0}};
constexpr IssOldMethod::flags sphere_shape{{0, 0, 1, 1, 0}};
constexpr IssOldMethod::flags spun_shape{{0, 0, 1, 0, 0}};
constexpr IssOldMethod::flags blend_shape{{0, 0, 0, 0, 1}};

}  // namespace

TEST_F(IssOldMethod, PairsThatGoToTheOldMethod)
{
    // Here 1 - cos is about 5e-15, while the squared cross product is about 1e-14, far above the
    // 1e-22 bound tested further down. The axes are then parallel by one measure and not by the
    // other, the one cylinder pair in this table that is refused.
    const double tilt = 1e-7;  // 1 - cos is far below the angular precision, the cross product is not
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    node* floor = plane({0, 0, 0}, z_dir);
    node* wall = plane({0, 0, 0}, x_dir);
    node* ellipse_spine = ellipse({0, 0, 0}, x_dir, 2, y_dir, 1);
    // This blend and the next share supports and radius and differ in the spine alone, so their
    // different answers against a support come from the kind of spine.
    node* blend_with_ellipse = blend_on(tube, floor, 0.25, ellipse_spine);
    node* blend_with_line = blend_on(tube, floor, 0.25, line({0, 0, 0}, x_dir));
    node* silhouette = silhouette_of(tube, {1, 0, 0});
    // The silhouette rows vary the caller and the order of the surfaces to show that neither
    // changes the answer.
    struct {
        const char* name;
        node* s1;
        node* s2;
        int caller;
        bool old;
    } cases[] = {
        {"cylinders with perpendicular axes", tube, cylinder({0, 0, 0}, x_dir, 0.5), ISS_caller_whole, true},
        {"cylinders with exactly parallel axes", tube, cylinder({3, 0, 0}, z_dir, 1), ISS_caller_whole, true},
        {"cylinders parallel within the angular tolerance, not exactly", tube,
         cylinder({3, 0, 0}, MAT_normalise({tilt, 0, 1}), 1), ISS_caller_whole, false},
        {"cylinders with anti-parallel axes", tube, cylinder({3, 0, 0}, {0, 0, -1}, 1), ISS_caller_whole, true},
        {"a silhouette surface then a blended edge, whole request", silhouette, blend_with_line, ISS_caller_whole,
         true},
        {"a silhouette surface then a blended edge, at a point", silhouette, blend_with_line, ISS_caller_at_pvec,
         true},
        {"a silhouette surface then a blended edge, seeded", silhouette, blend_with_line, ISS_caller_seeded, true},
        {"a blended edge then a silhouette surface, public caller 5", blend_with_line, silhouette,
         ISS_caller_seeded, true},
        {"a blended edge on an ellipse against its support", blend_with_ellipse, floor, ISS_caller_whole, true},
        {"its support first", tube, blend_with_ellipse, ISS_caller_whole, true},
        {"a blended edge on a line against its support", blend_with_line, tube, ISS_caller_whole, false},
        {"a plane and a sphere", floor, sphere({0, 0, 0}, 2), ISS_caller_whole, false},
        {"a plane and a cylinder", wall, tube, ISS_caller_whole, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(old_method(c.s1, c.s2, c.caller), c.old);
    }
}

TEST_F(IssOldMethod, BlendedEdgeAgainstAnotherSurfaceTakesTheOffsetTest)
{
    // The sphere is not a support of the blend, so the spine rule for supports does not decide
    // this pair. Offsetting its radius of 1 by the blend radius 0.25 either way gives spheres of
    // 0.75 and 1.25.
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    node* floor = plane({0, 0, 0}, z_dir);
    node* blend = blend_on(tube, floor, 0.25, ellipse({0, 0, 0}, x_dir, 2, y_dir, 1));
    bool old = false;
    RUN_FAILING_ON_RAISE([&] { old = old_method(blend, sphere({5, 0, 0}, 1)); }, "ISS2__offset_simple_surface");
    EXPECT_TRUE(old) << "a sphere has exact offsets at both signs of a radius below its own";
}

TEST_F(IssOldMethod, SpunSurfaceAgainstItsSilhouetteSeedsAtTheSilhouettePoints)
{
    const vector V{sin60, 0, 0.5};
    node* spun = spun_tube();
    node* silhouette = silhouette_of(spun, V);
    const std::vector<ISS2_bdry_pvec*> found = seeds(spun, spun_shape, silhouette, no_shape);
    EXPECT_EQ(outcome.kind, 5);
    // The silhouette points are where the tube's normal is perpendicular to V. In the xz-plane
    // that normal is (0.5, 0, -sin60) or its opposite, since 0.5 * sin60 - sin60 * 0.5 = 0. Added
    // to the circle centres at x = 3 and x = -3 it gives these four points, listed in the order
    // the seeds must come.
    const std::vector<vector> expected = {{3.5, 0, -sin60}, {-2.5, 0, -sin60}, {2.5, 0, sin60}, {-3.5, 0, sin60}};
    // Fatal, because the loop below indexes expected by the seed's number.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t k = 0; k < found.size(); ++k) {
        SCOPED_TRACE("seed " + std::to_string(k));
        EXPECT_EQ(found[k]->type, 3);
        EXPECT_EQ(found[k]->done, 0);
        ASSERT_NE(found[k]->svec_1, nullptr);
        ASSERT_NE(found[k]->svec_2, nullptr);
        EXPECT_EQ(found[k]->svec_1->surface, spun);
        EXPECT_EQ(found[k]->svec_2->surface, silhouette);
        EXPECT_LT(gap(found[k]->svec_1->pvec, expected[k]), 1e-7);
        EXPECT_LT(gap(found[k]->svec_2->pvec, expected[k]), 1e-12);
        // The silhouette side carries a position only, its parameters left null, whereas seeds cut
        // from rulings and circles have u set on both sides.
        EXPECT_EQ(found[k]->svec_2->u, NULL_DOUBLE);
        EXPECT_EQ(found[k]->svec_2->v, NULL_DOUBLE);
    }
}

TEST_F(IssOldMethod, SeedsFromRulingsAndCirclesLieOnBothSurfaces)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    // The counts follow from the geometry. Each of two rulings crosses the wide cylinder twice,
    // giving 4. A ruling at distance 1 from the axis meets the sphere of radius 2 at z =
    // +-sqrt(3), giving 2, and the sphere's equator adds none. The plane x = 0 runs parallel to
    // the rulings, giving 0.
    struct {
        const char* name;
        node* s1;
        flags f1;
        node* s2;
        flags f2;
        size_t count;
        int kind;
    } cases[] = {
        {"two rulings of a cylinder across a wider one", tube, cylinder_shape, cylinder({0, 0, 0}, x_dir, 2),
         cylinder_shape, 4, 7},
        {"a ruling of a cylinder through a plane", tube, cylinder_shape, plane({0, 0, 0.5}, z_dir), plane_shape, 1,
         7},
        {"the plane first", plane({0, 0, 0.5}, z_dir), plane_shape, tube, cylinder_shape, 1, 7},
        {"a ruling through a sphere, the sphere's equator outside the cylinder", tube, cylinder_shape,
         sphere({0, 0, 0}, 2), sphere_shape, 2, 7},
        {"a ruling that misses the plane: no seed", tube, cylinder_shape, plane({0, 0, 0}, x_dir), plane_shape, 0,
         0},
        {"no kind of symmetry: nothing applies", tube, no_shape, sphere({0, 0, 0}, 2), no_shape, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ISS2_bdry_pvec*> found = seeds(c.s1, c.f1, c.s2, c.f2);
        EXPECT_EQ(outcome.kind, c.kind);
        ASSERT_EQ(found.size(), c.count);
        for (const ISS2_bdry_pvec* p : found) {
            EXPECT_EQ(p->type, 3);
            // The svecs keep the order of the request, also in the row where the plane comes
            // first.
            EXPECT_EQ(p->svec_1->surface, c.s1);
            EXPECT_EQ(p->svec_2->surface, c.s2);
            EXPECT_LT(gap(p->svec_1->pvec, p->svec_2->pvec), 1e-7);
            EXPECT_NEAR(distance_from(c.s1, p->svec_1->pvec), 0.0, 1e-7);
            // Measured at the first svec's point on purpose: one position must lie on both
            // surfaces, and the gap check above ties the second svec to it.
            EXPECT_NEAR(distance_from(c.s2, p->svec_1->pvec), 0.0, 1e-7);
            EXPECT_NE(p->svec_1->u, NULL_DOUBLE);
            EXPECT_NE(p->svec_2->u, NULL_DOUBLE);
        }
    }
}

// The sphere spans x from 8 to 12 and the cylinder ends at x = 1. An empty list therefore does not
// mean that nothing was tried: the kind tells the two apart, 7 here against 0 when no symmetry
// flag is set.
TEST_F(IssOldMethod, SearchThatFindsNoSeedStillEndsTheSeedStep)
{
    // A cylinder inside a sphere it never reaches: neither the ruling nor
    // the great circle meets the other surface.
    const std::vector<ISS2_bdry_pvec*> found =
        seeds(cylinder({0, 0, 0}, z_dir, 1), cylinder_shape, sphere({10, 0, 0}, 2), sphere_shape);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(outcome.kind, 7) << "seeds were looked for and none found";
    EXPECT_EQ(outcome.code, ISS_code_failure) << "the code is left unless the kind was 5";
}

TEST_F(IssOldMethod, BlendedEdgeSeedsComeFromItsSpine)
{
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    node* blend = blend_on(tube, plane({0, 0, 0}, z_dir), 0.25, ellipse({0, 0, 0}, z_dir, 1.25, x_dir, 1.25));
    // The seeds themselves are not looked at, only the kind left in outcome.
    RUN_FAILING_ON_RAISE([&] { seeds(blend, blend_shape, sphere({0, 0, 0}, 1), sphere_shape); },
                   "ISS2__find_pvecs_be_surf");
    EXPECT_NE(outcome.kind, 2) << "the spine search sets the outcome kind";
}

TEST_F(IssOldMethod, CylinderAxesCountAsParallelByAFixedCrossProductBound)
{
    // With a coarser angular precision the bound on the squared cross
    // product stays 1e-22 of the squared lengths: it does not follow the
    // precision.
    ASSERT_EQ(RES_set_precision(1e-9), 0);
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    // With the precision at 1e-9 the rows cover three bands. A tilt of 1e-12 counts as exactly
    // parallel and 1e-4 as clearly not, as 1 - cos is 5e-9, and both go to the old method. A tilt
    // of 1e-10 falls between the two tests and does not.
    struct {
        const char* name;
        double tilt;
        bool old;
    } cases[] = {
        {"cross product squared 1e-20, above the bound", 1e-10, false},
        {"cross product squared 1e-24, below the bound", 1e-12, true},
        {"1 - cos above the coarse precision", 1e-4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(old_method(tube, cylinder({3, 0, 0}, MAT_normalise({c.tilt, 0, 1}), 1)), c.old);
    }
    // Puts the default back so the coarse precision does not outlast this test. The rows above use
    // EXPECT, so a mismatch in one still reaches this line.
    ASSERT_EQ(RES_set_precision(RES_default_angular), 0);
}

TEST_F(IssOldMethod, SeedsOfSeveralCurvesComeCurveByCurveInTheirOwnOrder)
{
    // Two rulings of a thin cylinder cut a wider one across it: the ruling
    // through the thin cylinder's representative point is cut first, the
    // one across its axis second, and each ruling's hits stand in the order
    // they lie along it.
    node* tube = cylinder({0, 0, 0}, z_dir, 1);
    node* wide = cylinder({0, 0, 0}, x_dir, 2);
    svec any{};
    ASSERT_EQ(QSU_any_svec(&any, tube), 0);
    vector along{}, second{};
    int kind = 0;
    ASSERT_EQ(QSU_plane_of_surface(&along, &second, &kind, tube), 0);
    const std::vector<ISS2_bdry_pvec*> found = seeds(tube, cylinder_shape, wide, cylinder_shape);
    ASSERT_EQ(found.size(), 4u);
    // Negating x and y gives the opposite ruling only because the axis is the z axis through the
    // origin. The z value is not compared.
    const vector across{-any.pvec.x, -any.pvec.y, 0};
    struct {
        const char* name;
        size_t first, then;
        vector ruling;
    } cases[] = {
        {"the ruling through the representative point", 0, 1, any.pvec},
        {"the ruling across the axis", 2, 3, across},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t k : {c.first, c.then}) {
            EXPECT_NEAR(found[k]->svec_1->pvec.x, c.ruling.x, 1e-7);
            EXPECT_NEAR(found[k]->svec_1->pvec.y, c.ruling.y, 1e-7);
        }
        // A ruling of the thin cylinder has |y| at most 1, so it meets the wide one at z =
        // +-sqrt(4 - y * y), two points at least 3.46 apart. A signed distance above 1 therefore
        // proves the order along the axis, not merely that the hits differ.
        EXPECT_GT(dot(found[c.then]->svec_1->pvec - found[c.first]->svec_1->pvec, along), 1.0)
            << "the hits along one ruling keep the intersector's order";
    }
}
