// Ray firing at B-surfaces: crossings on flat, bicubic and periodic rational
// surfaces with their sides, touching hits, misses, refused data, the
// seam, winding and join operations on the 2-D patch, the knot insertion
// index, and the return of every workspace block, an unwinding callback
// included.
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

// Exercises the firing of a ray at small B-surfaces built in memory, whose hits can be worked out
// by hand. The builders make the surfaces, plain_options gives the settings from which single
// cases depart, and fire runs one ray while record, handed over as the callback, stores the hits
// in a recorder. Later tests go below the firing: make_patch projects a surface for a ray, and the
// steps that open, cut, join and wind such a patch are then called by hand. The temporary block
// count runs through both levels as shared state, so a test has to free the patches it still owns
// before it compares counts.
node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// The plane z = 0 over [0, 1]^2, u along x and v along y (normal +z).
node* bilinear(char sense = '+')
{
    // The second parameter runs fastest: the first two vertices, (0, 0, 0) and (0, 1, 0), form the
    // row u = 0. Swapping the order would turn the normal over and with it the expected sides.
    const double v[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double k[] = {0, 1};
    // A multiplicity of degree + 1 at both ends makes the net's corners the surface's corners, so
    // the patch covers the unit square exactly.
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                sense, DS_temporary));
}

// Gives the heights of control points, not of the surface: the surface only follows its net, so
// expected heights have to come from evaluating the surface and not from this function.
double height(double x, double y) { return 0.3 * std::sin(3.0 * x) * std::cos(2.0 * y) + 0.1 * x * y; }

// A bicubic graph (u, v, f(u, v)) over [0, 1]^2 with an interior knot in
// each direction: its x and y are exactly u and v, since the control
// points sit at the Greville abscissae.
node* bicubic_graph()
{
    // With the knots 0, 0, 0, 0, 0.5, 1, 1, 1, 1 each abscissa is the mean of three successive
    // knots, the outermost two left out: (0 + 0 + 0.5) / 3 = 1/6 and (0 + 0.5 + 1) / 3 = 0.5. They
    // must change together with the knots, or x and y stop being u and v.
    const double g[] = {0, 1.0 / 6, 0.5, 5.0 / 6, 1};
    std::vector<double> v;
    for (double x : g)
        for (double y : g) v.insert(v.end(), {x, y, height(x, y)});
    const double k[] = {0, 0.5, 1};
    const int m[] = {4, 1, 4};
    return as_node(GDS_create_b_surface_of_data(3, 3, 5, 5, v.data(), 3, 3, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_temporary));
}

// A rational cylinder of radius 1 about z for z in [0, 1], u periodic
// round the axis (outward normal), v along it.
node* periodic_cylinder()
{
    // The cosine of half a quarter turn, the weight that makes a quadratic with its middle control
    // point at the square's corner an exact quarter circle.
    const double h = std::sqrt(0.5);
    // Each row is x, y, weight. The ninth point repeats the first, which closes the circle at u =
    // 0 and u = 4.
    const double c[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                            {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
    // Vertices are stored already multiplied by their weight: the corner (1, 1) at z = 1 becomes
    // (h, h, h, h), not (1, 1, 1, h).
    std::vector<double> v;
    for (const auto& p : c)
        for (double z : {0.0, 1.0}) v.insert(v.end(), {p[2] * p[0], p[2] * p[1], p[2] * z, p[2]});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    // The doubled interior knots split u into four quarter arcs, one for each unit of u. The
    // multiplicities add up to 12, which is 9 points + degree 2 + 1.
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 9, 2, v.data(), 5, 2, uk, vk, um, vm, true, false, true, false,
                                                true, 4, '+', DS_temporary));
}

struct hit_record {
    int side, ray_class, kind;
    svec point;
    double parameter;
};

// Travels through the callback's untyped data pointer, so record can cast it back only if exactly
// this type was handed over.
struct recorder {
    std::vector<hit_record> hits;
    bool unwind = false;
};

int record(void* data, int side, int ray_class, int kind, const svec* point, double parameter)
{
    auto* r = static_cast<recorder*>(data);
    // The hit is stored before the error below is raised, so that a test can still see how many
    // hits were reported ahead of the unwinding. The point is copied by value and does not depend
    // on the caller's storage afterwards.
    r->hits.push_back({side, ray_class, kind, *point, parameter});
    if (r->unwind) ERR_not_available_yet("a caller's hit callback");
    // 1 lets the firing carry on: the cylinder tests collect two hits from one ray with it.
    return 1;
}

// Starts from zeroed options, which leaves the ignoring switches off, and puts no limit on where
// hits may lie. The clipping tolerance is ten times RES_linear while the others stay at
// RES_linear; the tent test depends on that gap.
QSU_ray_options plain_options()
{
    QSU_ray_options o{};
    o.region = null_box;
    o.tolerance = 10.0 * RES_linear();
    o.box_tolerance = o.start_tolerance = o.end_tolerance = RES_linear();
    o.allow_at_end = true;
    return o;
}

// The count is meaningful only as a difference between two moments, since other temporary blocks
// may be alive at the time of the call.
int temporary_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

class RayFire : public Evaluation {
protected:
    // Fires from parameter 0 to end and passes on the result code: the tests expect 1 for a
    // completed firing, with or without hits, and 3 for one that was refused or failed.
    int fire(recorder* r, node* surface, vector origin, vector direction, double end,
             const QSU_ray_options& options = plain_options())
    {
        const QSU_ray_hit_callback callback{record, r};
        const QSU_ray_record ray{origin, direction, 0.0, end};
        // Counted here, after the caller's surface argument has been built, so that blocks
        // belonging to the surface are not taken for leaks.
        const int before = temporary_blocks();
        const int result = QSU_fire_b_surface(&callback, &ray, surface, &options);
        EXPECT_EQ(temporary_blocks(), before) << "every workspace block is freed after a firing";
        return result;
    }

    // A patch of the surface as the firing makes it for the ray.
    static void make_patch(QSU_ray_patch* patch, node* surface, vector origin, vector direction)
    {
        // Only the projection matters to the tests of a patch, which is why the ray's range is
        // fixed at 0 to 1. The patch owns workspace blocks afterwards, and the caller has to free
        // it or give it to a join.
        const QSU_ray_record ray{origin, direction, 0.0, 1.0};
        QSU_ray_frame frame{};
        QSU__ray_frame(&frame, &ray);
        const QSU_ray_options options = plain_options();
        QSU__make_ray_patch(patch, &frame, surface, &options);
    }
};

TEST_F(RayFire, ARayThroughAFlatPatchCrossesOnceOnTheSideOfItsNormal)
{
    const struct {
        // Both cases use the same geometry and the same ray; only the sense differs, so a change
        // of side can come from nothing else.
        const char* name;
        char sense;
        int side;
    } cases[] = {{"normal against the ray: entering, side 1", '+', 1}, {"reversed surface: leaving, side 2", '-', 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        EXPECT_EQ(fire(&r, bilinear(c.sense), {0.3, 0.6, 1}, {0, 0, -1}, 2.0), 1);
        // Asserted rather than expected, because the lines below index the first hit.
        ASSERT_EQ(r.hits.size(), 1u);
        const hit_record& h = r.hits[0];
        EXPECT_EQ(h.side, c.side);
        EXPECT_EQ(h.kind, 1);
        EXPECT_EQ(h.ray_class, 2);
        EXPECT_NEAR(h.point.u, 0.3, 1e-8);
        EXPECT_NEAR(h.point.v, 0.6, 1e-8);
        EXPECT_NEAR(h.point.pvec.x, 0.3, 1e-8);
        EXPECT_NEAR(h.point.pvec.y, 0.6, 1e-8);
        EXPECT_NEAR(h.point.pvec.z, 0.0, 1e-8);
        // The ray leaves z = 1 with a unit direction and meets z = 0, hence parameter 1.
        EXPECT_NEAR(h.parameter, 1.0, 1e-8);
    }
}

TEST_F(RayFire, EveryRayDownOntoABicubicGraphHitsAtItsOwnParameters)
{
    node* surface = bicubic_graph();
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) {
            // x runs from 0.04 to 0.94 and y from 0.03 to 0.93, so no ray meets the border or the
            // knot lines at 0.5, and each should give a single plain crossing.
            const double x = 0.04 + 0.1 * i, y = 0.03 + 0.1 * j;
            SCOPED_TRACE(testing::Message() << "through (" << x << ", " << y << ")");
            recorder r;
            EXPECT_EQ(fire(&r, surface, {x, y, 2}, {0, 0, -1}, 4.0), 1);
            ASSERT_EQ(r.hits.size(), 1u);
            EXPECT_NEAR(r.hits[0].point.u, x, 1e-8);
            EXPECT_NEAR(r.hits[0].point.v, y, 1e-8);
            svec on{};
            // The reference height is evaluated at (x, y) directly, which works only because this
            // graph has u = x and v = y.
            ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, x, y, surface, false, false), 0);
            EXPECT_NEAR(r.hits[0].point.pvec.z, on.pvec.z, 1e-8);
            // The normal of a graph over x and y has a positive z component everywhere, so a ray
            // pointing down meets it head on.
            EXPECT_EQ(r.hits[0].side, 1);
        }
}

TEST_F(RayFire, ARayBesideTheNetMissesWithoutAHit)
{
    const struct {
        const char* name;
        // The second ray does cross the unit square when seen from above, but stays at height 1,
        // so a miss there has to come from the distance and not from the outline.
        vector origin, direction;
    } cases[] = {{"beside the patch, parallel to its normal", {5, 5, 1}, {0, 0, -1}},
                 {"above the patch, parallel to it", {-1, 0.5, 1}, {1, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        EXPECT_EQ(fire(&r, bilinear(), c.origin, c.direction, 3.0), 1);
        EXPECT_TRUE(r.hits.empty());
    }
}

// Homogeneous control points are projected without dividing by their
// weights, so the clipping band scales with the largest weight, whichever
// side of 1 it lies.
TEST_F(RayFire, TheRationalPatchToleranceScalesWithTheLargestWeight)
{
    // The first two cases have a largest weight below 1 and so catch a factor that is held at 1 or
    // more; the third catches one that is held at 1 or less.
    const struct {
        const char* name;
        double weights[4];
        double factor;
    } cases[] = {{"all weights one half", {0.5, 0.5, 0.5, 0.5}, 0.5},
                 {"weights below one", {0.25, 0.5, 0.75, 0.5}, 0.75},
                 {"one weight of two", {1, 2, 1, 1}, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
        std::vector<double> v;
        for (int i = 0; i < 4; ++i) {
            const double w = c.weights[i];
            // The weight multiplies the corner before it is stored, so each case describes the
            // same unit square and differs in its weights alone.
            v.insert(v.end(), {w * corners[i][0], w * corners[i][1], 0.0, w});
        }
        const double k[] = {0, 1};
        const int m[] = {2, 2};
        node* surface = as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v.data(), 2, 2, k, k, m, m, false, false,
                                                             false, false, true, 4, '+', DS_temporary));
        QSU_ray_patch patch{};
        make_patch(&patch, surface, {0.3, 0.6, 1}, {0, 0, -1});
        // For the weights 0.25, 0.5, 0.75, 0.5 the factor is 0.75, which makes the band 7.5 times
        // RES_linear.
        EXPECT_DOUBLE_EQ(patch.tolerance, c.factor * plain_options().tolerance);
        QSU__free_ray_patch(&patch);
    }
}

TEST_F(RayFire, APeriodicCylinderIsEnteredAndLeftAndGrazedOnce)
{
    node* cylinder = periodic_cylinder();
    // At y = 0.3 the unit circle has x = ±sqrt(1 - 0.3 * 0.3), about 0.954.
    const double x = std::sqrt(1.0 - 0.09);
    recorder r;
    EXPECT_EQ(fire(&r, cylinder, {-2, 0.3, 0.5}, {1, 0, 0}, 4.0), 1);
    ASSERT_EQ(r.hits.size(), 2u);
    // Hits are sorted by x here, so the test does not rely on the order in which the firing
    // reports them.
    const hit_record& first = r.hits[0].point.pvec.x < r.hits[1].point.pvec.x ? r.hits[0] : r.hits[1];
    const hit_record& second = &first == &r.hits[0] ? r.hits[1] : r.hits[0];
    EXPECT_NEAR(first.point.pvec.x, -x, 1e-7);
    EXPECT_EQ(first.side, 1);
    EXPECT_NEAR(second.point.pvec.x, x, 1e-7);
    EXPECT_EQ(second.side, 2);
    EXPECT_NEAR(second.point.pvec.y, 0.3, 1e-8);
    EXPECT_NEAR(second.point.pvec.z, 0.5, 1e-8);

    recorder grazing;
    // At y = 1 the ray is tangent to the cylinder at (0, 1, 0.5), where it neither enters nor
    // leaves: kind 2 with side 0.
    EXPECT_EQ(fire(&grazing, cylinder, {-2, 1, 0.5}, {1, 0, 0}, 4.0), 1);
    ASSERT_EQ(grazing.hits.size(), 1u);
    EXPECT_EQ(grazing.hits[0].kind, 2);
    EXPECT_EQ(grazing.hits[0].side, 0);
    // The position of a contact is far less sharp than that of a crossing: moving 1e-3 along x
    // from the contact leaves the circle only about 5e-7 below the ray.
    EXPECT_NEAR(grazing.hits[0].point.pvec.x, 0.0, 1e-3);

    QSU_ray_options no_touching = plain_options();
    no_touching.ignore_touching = true;
    recorder dropped;
    EXPECT_EQ(fire(&dropped, cylinder, {-2, 1, 0.5}, {1, 0, 0}, 4.0, no_touching), 1);
    EXPECT_TRUE(dropped.hits.empty());
}

TEST_F(RayFire, TheSeamOfAPeriodicDirectionIsMovedOffTheRay)
{
    // The ray crosses the cylinder where its seam (u = 0, at x = 1) lies.
    recorder r;
    EXPECT_EQ(fire(&r, periodic_cylinder(), {-2, 0, 0.5}, {1, 0, 0}, 4.0), 1);
    ASSERT_EQ(r.hits.size(), 2u);
    for (const hit_record& h : r.hits) {
        EXPECT_NEAR(std::fabs(h.point.pvec.x), 1.0, 1e-8);
        // The outward normal faces the ray at x = -1 and points along it at x = 1.
        EXPECT_EQ(h.side, h.point.pvec.x < 0 ? 1 : 2);
        // Moving the seam can take the patch's parameters past the end of the original range, so
        // this checks that the reported u is back within 0 to 4. Either end is accepted, as both
        // are the same place on the cylinder.
        EXPECT_GE(h.point.u, 0.0);
        EXPECT_LE(h.point.u, 4.0);
    }
}

TEST_F(RayFire, HitsOutsideTheOptionsAreDropped)
{
    const struct {
        const char* name;
        // A plain function pointer is enough, since none of the lambdas captures anything. Each
        // one departs from plain_options in at most one setting.
        void (*set)(QSU_ray_options*);
        double end;
    } cases[] = {
        {"side-1 hits ignored", [](QSU_ray_options* o) { o->ignore_side_1 = true; }, 2.0},
        {"outside the box", [](QSU_ray_options* o) { o->region = {{2, 3}, {2, 3}, {2, 3}}; }, 2.0},
        {"at the ray's start, ignored", [](QSU_ray_options* o) { o->ignore_at_start = true; }, 2.0},
        {"beyond the ray's end", [](QSU_ray_options*) {}, 0.5},
        {"at the ray's end, not allowed", [](QSU_ray_options* o) { o->allow_at_end = false; }, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSU_ray_options options = plain_options();
        c.set(&options);
        // The case about the ray's start needs an origin on the plane, giving a hit at parameter
        // 0. The other rays start at z = 1 and would hit at parameter 1, which lies past an end of
        // 0.5 and exactly on an end of 1.0.
        const vector origin = options.ignore_at_start ? vector{0.3, 0.6, 0} : vector{0.3, 0.6, 1};
        recorder r;
        EXPECT_EQ(fire(&r, bilinear(), origin, {0, 0, -1}, c.end, options), 1);
        EXPECT_TRUE(r.hits.empty());
    }
}

// A tent over [0, 1]^2, degree 1 with a knot at 0.5 in each direction:
// flat faces rising to an apex (0.5, 0.5, 0.5), where the surface has no
// tangent plane.
node* ray_fire_tent()
{
    // Only the middle point of the 3 by 3 net is raised. Each quarter is a bilinear piece: over
    // [0, 0.5]^2 the height is 2xy, for example 0.125 at (0.25, 0.25) and 0.5 at the apex.
    std::vector<double> v;
    const double g[] = {0, 0.5, 1};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) v.insert(v.end(), {g[i], g[j], i == 1 && j == 1 ? 0.5 : 0.0});
    const double k[] = {0, 0.5, 1};
    const int m[] = {2, 1, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 3, 3, v.data(), 3, 3, k, k, m, m, false, false, false, false,
                                                false, 3, '+', DS_temporary));
}

TEST_F(RayFire, DataTheFiringCannotReadIsRefusedWithoutFiring)
{
    const double flat[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
    const double flat4[] = {0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 1};
    const double k01[] = {0, 1}, k3[] = {0, 0.5, 1};
    // Each set of multiplicities adds up to points + degree + 1, so the knot counts agree with the
    // nets. For the four by two net that is 2 + 2 + 2 = 4 + 1 + 1.
    const int m11[] = {1, 1}, m22[] = {2, 2}, m222[] = {2, 2, 2};
    std::vector<double> four_by_two;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) four_by_two.insert(four_by_two.end(), {i / 3.0, double(j), 0.0});
    const struct {
        const char* name;
        // The last two rows form a pair: the number of doubles in a vertex and the rational flag
        // must agree, and each row breaks that in one direction.
        node* surface;
    } cases[] = {
        {"degree 0 in u", as_node(GDS_create_b_surface_of_data(0, 1, 1, 2, flat, 2, 2, k01, k01, m11, m22, false, false,
                                                               false, false, false, 3, '+', DS_temporary))},
        {"interior multiplicity above the degree",
         as_node(GDS_create_b_surface_of_data(1, 1, 4, 2, four_by_two.data(), 3, 2, k3, k01, m222, m22, false, false,
                                              false, false, false, 3, '+', DS_temporary))},
        {"four doubles a vertex, not rational",
         as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, flat4, 2, 2, k01, k01, m22, m22, false, false, false, false,
                                              false, 4, '+', DS_temporary))},
        {"three doubles a vertex, rational",
         as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, flat, 2, 2, k01, k01, m22, m22, false, false, false, false,
                                              true, 3, '+', DS_temporary))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        // A refusal is told from a miss by the result alone, 3 against 1, as the recorder stays
        // empty in both.
        EXPECT_EQ(fire(&r, c.surface, {0.3, 0.4, 1}, {0, 0, -1}, 2.0), 3);
        EXPECT_TRUE(r.hits.empty());
    }
}

TEST_F(RayFire, AHitThatCannotBePolishedOntoTheRayFailsThePatch)
{
    // A level ray over the apex of the tent: the clipped patch pins a hit
    // within the firing's tolerance (10 RES_linear) whenever the ray passes
    // that close, but a ray passing above the apex by more than RES_linear
    // meets no surface point, so the hit cannot be polished onto it.
    const struct {
        const char* name;
        // 5 lies between the polishing limit of 1 and the clipping tolerance of 10, and 20 lies
        // beyond both. Changing the tolerance in plain_options would move these cases.
        double above;  // height of the ray above the apex, in RES_linear
        int result;
        std::size_t hits;
    } cases[] = {
        {"through the apex: one touching hit", 0.0, 1, 1},
        {"above by 5: pinned but not polished, the firing fails", 5.0, 3, 0},
        {"above by 20: beyond the tolerance, a miss", 20.0, 1, 0},
    };
    // Dividing by sqrt(1 + 0.04) makes the direction a unit vector, and the slope of 0.2 keeps the
    // ray off the knot lines that meet at the apex.
    const vector direction = (1.0 / std::sqrt(1.04)) * vector{1, 0.2, 0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vector over = {0.5, 0.5, 0.5 + c.above * RES_linear()};
        recorder r;
        // Starting one unit direction back from the apex puts the closest approach at parameter 1,
        // the value checked below.
        EXPECT_EQ(fire(&r, ray_fire_tent(), over - direction, direction, 3.0), c.result);
        ASSERT_EQ(r.hits.size(), c.hits);
        if (c.hits == 1) {
            EXPECT_EQ(r.hits[0].kind, 2);
            EXPECT_EQ(r.hits[0].side, 0);
            EXPECT_NEAR(r.hits[0].parameter, 1.0, 1e-7);
        }
    }
}

TEST_F(RayFire, AnUnwindingHitCallbackLeavesNoWorkspaceBehind)
{
    const struct {
        const char* name;
        node* surface;
        // The third ray runs through the cylinder's seam, so the error is raised after halves have
        // been joined and not only from a simple patch.
        QSU_ray_record ray;
    } cases[] = {
        {"flat", bilinear(), {{0.3, 0.2, 2}, {0, 0, -1}, 0.0, 4.0}},
        {"bicubic", bicubic_graph(), {{0.3, 0.2, 2}, {0, 0, -1}, 0.0, 4.0}},
        {"periodic, seam moved", periodic_cylinder(), {{-2, 0, 0.5}, {1, 0, 0}, 0.0, 4.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        r.unwind = true;
        const QSU_ray_hit_callback callback{record, &r};
        const QSU_ray_options options = plain_options();
        const int before = temporary_blocks();
        // The firing is called directly because the block check in fire comes after the call and
        // would be skipped by an error. The body yields false if the firing returns and the
        // handler yields true, so the result shows which way it ended.
        const bool unwound = ERR_protect(
            [&] {
                QSU_fire_b_surface(&callback, &c.ray, c.surface, &options);
                return false;
            },
            [](const ERR_record&) { return true; });
        EXPECT_TRUE(unwound);
        // The cylinder has two crossings on this ray, so a count of 1 also shows that the callback
        // was not called again after raising.
        EXPECT_EQ(r.hits.size(), 1u);
        EXPECT_EQ(temporary_blocks(), before);
    }
}

TEST_F(RayFire, TheBorderOfThePatchWindsRoundTheRayByItsOrientation)
{
    const struct {
        const char* name;
        vector origin, direction;
        bool reversed;
        // The sign follows the border as seen along the ray; 0 means that the border does not go
        // round the ray at all.
        int winding;
    } cases[] = {
        {"ray along the normal: anticlockwise", {0.3, 0.6, -1}, {0, 0, 1}, false, 1},
        {"the same, sense reversed", {0.3, 0.6, -1}, {0, 0, 1}, true, -1},
        {"ray against the normal: clockwise", {0.3, 0.6, 1}, {0, 0, -1}, false, -1},
        {"ray beside the patch", {3, 0.6, -1}, {0, 0, 1}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSU_ray_patch patch{};
        make_patch(&patch, bilinear(), c.origin, c.direction);
        // Set on the finished patch, so the border points stay the same and only the reading of
        // their direction is turned round.
        patch.reversed = c.reversed;
        EXPECT_EQ(QSU__rf_winding(&patch), c.winding);
        QSU__free_ray_patch(&patch);
    }
}

TEST_F(RayFire, APatchOfTwoKnotsOpensBySamplingAndHalvesJoinBack)
{
    node* surface = bilinear();
    const int before = temporary_blocks();
    QSU_ray_patch patch{}, first{}, second{}, joined{};
    make_patch(&patch, surface, {0.3, 0.6, 1}, {0, 0, -1});
    // With only the two end knots there is no interior knot to cut at. The failed attempt is
    // remembered in seam_tried for that direction, and the two halves are left for the sampling
    // step to fill.
    EXPECT_FALSE(QSU__rf_open_at_knot(&first, &second, &patch, 0));
    EXPECT_TRUE(patch.seam_tried[0]);
    // The cut falls at 0.5, and the halves come out with the upper one first: first covers 0.5 to
    // 1 and second 0 to 0.5.
    ASSERT_TRUE(QSU__rf_open_at_sample(&first, &second, &patch, 0, 0, 0));
    interval upper{}, lower{};
    BGE_knots_interval(&upper, &first.knots[0]);
    BGE_knots_interval(&lower, &second.knots[0]);
    EXPECT_DOUBLE_EQ(upper.low, 0.5);
    EXPECT_DOUBLE_EQ(upper.high, 1.0);
    EXPECT_DOUBLE_EQ(lower.low, 0.0);
    EXPECT_DOUBLE_EQ(lower.high, 0.5);
    EXPECT_FALSE(QSU__rf_boundary_hits(&patch, 1, 0)) << "the row v = 0 passes beside the ray";
    // The ray passes at x = 0.3, which is 0.2 away from the line u = 0.5 and exactly on the line u
    // = 0.3.
    EXPECT_FALSE(QSU__rf_iso_line_hits(&patch, 0, 0, 0.5));
    EXPECT_TRUE(QSU__rf_iso_line_hits(&patch, 0, 0, 0.3));

    // Moving the seam puts the lower half a period behind the upper.
    EXPECT_EQ(temporary_blocks(), before + 15) << "three patches, five blocks each";
    // The upper half stays at 0.5 to 1 and the lower one is shifted by the period of 1 to follow
    // it, at 1 to 1.5. Both inputs are consumed, so freeing first or second after this would free
    // their blocks twice.
    QSU__rf_move_seam(&joined, &first, &second, 0);
    EXPECT_EQ(temporary_blocks(), before + 10) << "the join freed both halves";
    interval moved{};
    BGE_knots_interval(&moved, &joined.knots[0]);
    EXPECT_DOUBLE_EQ(moved.low, 0.5);
    EXPECT_DOUBLE_EQ(moved.high, 1.5);
    // Two halves of two rows each share the row at the join: 2 + 2 - 1 = 3.
    EXPECT_EQ(joined.n[0], 3);
    QSU__free_ray_patch(&joined);
    QSU__free_ray_patch(&patch);
    EXPECT_EQ(temporary_blocks(), before);
}

TEST_F(RayFire, APeriodicDirectionOpensAtABreakBeforeAnyOtherKnot)
{
    // Quadratic in u on the knots 0 .. 4, 3 doubled (a break): the middle
    // knot 2 comes first from the middle out, but the break is cut at
    // first whenever the ray keeps clear of it.
    std::vector<double> v;
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {0.5 * i, double(j), 0.0});
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    // The doubled knot 3 reaches the degree, so the surface passes through a row of control points
    // there, the fifth one, at x = 0.5 * 4 = 2. That is the row which the second ray goes through.
    const int um[] = {3, 1, 1, 2, 3}, vm[] = {2, 2};
    node* surface = as_node(GDS_create_b_surface_of_data(2, 1, 7, 2, v.data(), 5, 2, uk, vk, um, vm, false, false,
                                                         false, false, false, 3, '+', DS_temporary));
    const struct {
        const char* name;
        vector origin;
        double cut;
    } cases[] = {
        {"ray beside the net: the break", {10, 0.5, 1}, 3.0},
        {"ray through the break's row: the middle knot", {2.0, 0.5, 1}, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSU_ray_patch patch{}, first{}, second{};
        make_patch(&patch, surface, c.origin, {0, 0, -1});
        ASSERT_TRUE(QSU__rf_open_at_knot(&first, &second, &patch, 0));
        interval upper{}, lower{};
        BGE_knots_interval(&upper, &first.knots[0]);
        BGE_knots_interval(&lower, &second.knots[0]);
        // The cut is at once the low end of the upper piece and the high end of the lower one, so
        // both are checked against the same value.
        EXPECT_DOUBLE_EQ(upper.low, c.cut);
        EXPECT_DOUBLE_EQ(lower.high, c.cut);
        // Nothing has joined the two pieces here, so all three patches still belong to the test.
        QSU__free_ray_patch(&first);
        QSU__free_ray_patch(&second);
        QSU__free_ray_patch(&patch);
    }
}

TEST_F(RayFire, NetsOfFourAndThreePointsJoinToSixAsBeforeTheSplit)
{
    // Quadratic in u on knots 0, 1, 2, 3 (2 doubled): a cut at 2 leaves 4
    // points below and 3 above.
    std::vector<double> v;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 2; ++j) v.insert(v.end(), {double(i), double(j), 0.1 * i * i});
    const double uk[] = {0, 1, 2, 3}, vk[] = {0, 1};
    // Knot 2 already has the multiplicity of the degree, so the cut creates no new shape: the
    // pieces have 4 and 3 points and share one, and 4 + 3 - 1 gives back 6.
    const int um[] = {3, 1, 2, 3}, vm[] = {2, 2};
    node* surface = as_node(GDS_create_b_surface_of_data(2, 1, 6, 2, v.data(), 4, 2, uk, vk, um, vm, false, false,
                                                         false, false, false, 3, '+', DS_temporary));
    QSU_ray_patch patch{}, below{}, above{}, joined{};
    make_patch(&patch, surface, {2.5, 0.5, 5}, {0, 0, -1});
    // Taken out before anything is cut, as the reference for the points after the join.
    const std::vector<double> points(patch.points, patch.points + 24);
    // The cut shortens its input in place: below keeps the lower part and above receives the rest.
    // Working on a copy leaves patch whole.
    QSU__copy_ray_patch(&below, &patch);
    QSU__ray_patch_insert_knot(&above, &below, 0, NULL_DOUBLE, 2, 1);
    EXPECT_EQ(below.n[0], 4);
    EXPECT_EQ(above.n[0], 3);
    // Takes over below and above, which is why only joined and patch are freed at the end.
    QSU__rf_join(&joined, &below, &above, 0);
    ASSERT_EQ(joined.n[0], 6);
    for (int i = 0; i < 24; ++i) EXPECT_NEAR(joined.points[i], points[i], 1e-12) << "double " << i;
    EXPECT_EQ(joined.knots[0].n_knots, 4);
    // Each piece ends with a full multiplicity of 3 at the cut; the join has to bring it back to
    // 2, or the knots would no longer match 6 points.
    EXPECT_EQ(joined.knots[0].mults[2], 2);
    QSU__free_ray_patch(&joined);
    QSU__free_ray_patch(&patch);
}

TEST_F(RayFire, KnotInsertionIndexSnapsToKnotsAndRefusesTheEnds)
{
    const double knots[] = {0, 1, 2, 3};
    const BGE_mult mults[] = {3, 1, 2, 3};
    BGE_knots k{};
    BGE_knots_init(&k, 2, 4, knots, mults, false);
    const struct {
        const char* name;
        double x;
        int side;
        int index;
        // NULL_DOUBLE marks a refusal: no knot can be inserted at an end of the range, although
        // the index still names that end knot.
        double parameter;
    } cases[] = {
        {"inside a span, low side: the span's start", 1.5, 0, 1, 1.5},
        {"inside a span, high side: the span's end", 1.5, 1, 2, 1.5},
        {"on an interior knot", 2.0 + 1e-13, 0, 2, 2.0},
        {"at the start of the range", 1e-13, 0, 0, NULL_DOUBLE},
        {"at the end of the range", 3.0, 1, 3, NULL_DOUBLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no case expects, so an index that was never written shows up as a
        // failure.
        int index = -1;
        double parameter = 0;
        BGE_knots_insertion_index(&index, &parameter, &k, c.x, c.side);
        EXPECT_EQ(index, c.index);
        // Compared exactly on purpose: 2 + 1e-13 has to come back as the knot value 2 itself and
        // not as a value close to it.
        EXPECT_EQ(parameter, c.parameter);
    }
    BGE_knots_free(&k);
}

}  // namespace

// Each firing allocates and frees workspace blocks of many sizes. Freed
// workspace goes back to its lists unmerged, so without merging, chunks a
// little too small to serve piled up and every later request read them all:
// a long run of firings slowed down without end.
TEST_F(RayFire, ManyFiringsLeaveTheWorkspaceFreeListsBounded)
{
    node* surface = bicubic_graph();
    const QSU_ray_options options = plain_options();
    int hits = 0;
    // Counts hits without storing them, so the test's own memory does not grow with the number of
    // firings.
    const QSU_ray_hit_callback callback{[](void* data, int, int, int, const svec*, double) {
                                            ++*static_cast<int*>(data);
                                            return 1;
                                        },
                                        &hits};
    auto fire_many = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Walks the same grid of 100 rays as the bicubic test, repeating after every 100
            // firings, so later firings ask for the same work as earlier ones.
            const QSU_ray_record ray{{0.04 + 0.1 * (i % 10), 0.03 + 0.1 * ((i / 10) % 10), 2}, {0, 0, -1}, 0.0, 4.0};
            QSU_fire_b_surface(&callback, &ray, surface, &options);
        }
    };
    long long early = 0, late = 0, units = 0;
    // The first 500 firings let the free lists settle, so the comparison is about growth and not
    // about the first filling.
    fire_many(500);
    DS__SA_domain_free(DS_domain_workspace, &early, &units);
    fire_many(4500);
    DS__SA_domain_free(DS_domain_workspace, &late, &units);
    // One hit for each firing shows that all the rays did real work; firings that gave up early
    // would make the bound below meaningless.
    EXPECT_EQ(hits, 5000);
    // The later 4500 firings may add fewer than 500 free chunks, so even one chunk left behind by
    // each firing would go well over the limit.
    EXPECT_LT(late, early + 500) << "free workspace chunks after 500 firings: " << early << ", after 5000: " << late;
}
