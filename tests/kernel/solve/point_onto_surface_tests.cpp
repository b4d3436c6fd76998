// Points onto surfaces: closed forms by surface kind, B-surfaces through
// their estimate and the general solver, the B-surface estimate's stages,
// the surface-estimate cache and tangent-plane estimates, implicit and
// generated surfaces, and the entry points' refusal of missing estimates.
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/curved_bicubic_sheet.h"
#include "tests/kernel/solve/solve_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// The sine and cosine of 45 degrees. It serves as the middle weight of a quarter circle written as
// a rational quadratic, and as both components of the unit direction (w, 0, w) of the spun profile
// line.
const double w = std::sqrt(0.5);
const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// The default z lives on this declaration, so the definition further down must not repeat it; a
// default argument may be given only once in a scope.
node* unit_square(double z = 0.0);

class SurfaceRelaxation : public Solving {
protected:
    // A fatal failure in the base set-up returns only from the base function, so it has to be
    // tested here before the session is used any further.
    void SetUp() override
    {
        Solving::SetUp();
        if (HasFatalFailure()) return;
        RES_set_session_precision(RES_linear());
        // Several tests read the cache by entry number starting at 0, so an entry left by an
        // earlier test would shift what they see.
        REL_reset_su_est_cache(0);
    }
};

node* as_node(void* p) { return static_cast<node*>(p); }

// A quarter cylinder of radius 2 about z: rational quadratic in u, linear
// in v, 0 <= z <= 3.
node* quarter_cylinder()
{
    // Poles are stored homogeneously, with v running fastest: for each arc pole, first the one at
    // z = 0, then the one at z = 3. The middle arc pole at z = 3 goes in as (1.414, 1.414, 2.121,
    // 0.707), which divides by its weight to (2, 2, 3).
    std::vector<double> v;
    const double arc[3][3] = {{2, 0, 1}, {2 * w, 2 * w, w}, {0, 2, 1}};
    // z is multiplied by the weight because the arc's x and y are already weighted; a bare z would
    // make the height wrong wherever the weight is not 1.
    for (const auto& p : arc)
        for (double z : {0.0, 3.0}) v.insert(v.end(), {p[0], p[1], z * p[2], p[2]});
    const double uk[] = {0, 1}, vk[] = {0, 1};
    // Each end knot has multiplicity degree + 1, three in u and two in v, so the patch begins and
    // ends exactly on its outer poles.
    const int um[] = {3, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 3, 2, v.data(), 2, 2, uk, vk, um, vm, false, false, false, false,
                                                true, 4, '+', DS_temporary));
}

// A bilinear plane patch z = 0 over [0, 1]^2 in u, v.
node* unit_square(double z)
{
    // The four corners come in the order (0,0), (0,1), (1,0), (1,1) with v fastest, so the point
    // at (u, v) is simply (u, v, z). Later tests rely on this and read parameters straight off as
    // coordinates.
    const double v[] = {0, 0, z, 0, 1, z, 1, 0, z, 1, 1, z};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                '+', DS_temporary));
}

struct relaxed {
    bool found = false;
    int code = -1;
    svec s{};
    REL_su_est_s estimate{};
};

// Runs the usual two steps: an estimate with parameters for the target, then the relaxation from
// that estimate. The optional inputs of the estimate are passed as 0 and null, so nothing but the
// surface and target steers the start.
relaxed estimate_and_relax(node* surface, vector target, int control = REL_orthogonal)
{
    relaxed r;
    REL_est_parms_on_surface(&r.estimate, surface, target, 0, NULL_DOUBLE);
    r.found = REL_to_surface(&r.s, &r.code, control, &r.estimate);
    return r;
}

// The foot's offset is orthogonal to both surface derivatives within the
// angular precision (relative to the offset's length).
void expect_orthogonal_foot(node* surface, const svec& s, vector target, const char* name)
{
    svec at{};
    vector d[3];
    // An ASSERT here leaves only this helper; the calling test carries on with its next check.
    ASSERT_EQ(QSU_svec_at_parms(&at, d, 1, 1, s.u, s.v, surface, true, false), 0) << name;
    EXPECT_LE(gap(d[0], s.pvec), RES_linear()) << name << ": the parameters give the point";
    const vector R = target - s.pvec;
    const double r = std::sqrt(dot(R, R));
    // Within the linear precision the offset has no meaningful direction, and dividing by its
    // length would turn rounding noise into a large cosine, so a target on the surface passes on
    // the point check alone.
    if (r <= RES_linear()) return;
    // Entry 0 of d is the point itself, so the two first derivatives are entries 1 and 2.
    for (int k = 1; k <= 2; ++k) {
        // Dividing by both lengths makes this a true cosine, so the tolerance means the same for a
        // target 0.5 away and one 48 away, and does not depend on how fast the surface is
        // parametrised.
        const double cosine = dot(R, d[k]) / (r * std::sqrt(dot(d[k], d[k])));
        EXPECT_LE(std::fabs(cosine), 1e3 * RES_angular()) << name << ": offset against derivative " << k;
    }
}

}  // namespace

TEST_F(SurfaceRelaxation, AnalyticSurfacesGiveTheClosedFormFeet)
{
    node* plane = as_node(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    // The pair must be the sine and cosine of one angle: 0.36 + 0.64 = 1. The radius at height z
    // is 2 + 0.75 z, which falls to zero at z = -2.667, the value of apex_z.
    const double s = 0.6, c = 0.8;  // half angle: tan = 0.75, apex at z = -2/0.75
    node* cone = as_node(GDS_create_cone({0, 0, 0}, Z, 2.0, s, c, '+', DS_temporary, X));
    node* sphere = as_node(GDS_create_sphere({1, 1, 1}, 3.0, '+', DS_temporary, Z, X));
    const double apex_z = -2.0 * c / s;
    // The cylinder feet come from scaling the radial part to length 2 and keeping z: (3, 4) has
    // length 5 and gives (1.2, 1.6), and (0.3, 0.4) from inside gives the same. Where every
    // direction is equally near, the expected foot lies along the reference direction X: (2, 0, 2)
    // from the axis and (4, 1, 1) from the sphere's centre.
    struct foot_case {
        const char* name;
        node* surface;
        vector target;
        vector foot;
        int code;
    } cases[] = {
        {"plane", plane, {3, -2, 5}, {3, -2, 1}, REL_su_converged_normally},
        {"cylinder outside", cylinder, {3, 4, 7}, {1.2, 1.6, 7}, REL_su_converged_normally},
        {"cylinder inside", cylinder, {0.3, 0.4, -1}, {1.2, 1.6, -1}, REL_su_converged_normally},
        {"cylinder axis", cylinder, {0, 0, 2}, {2, 0, 2}, REL_su_soln_not_unique},
        {"sphere", sphere, {1, 1, 7}, {1, 1, 4}, REL_su_converged_normally},
        {"sphere centre", sphere, {1, 1, 1}, {4, 1, 1}, REL_su_soln_not_unique},
        {"cone apex", cone, {0, 0, apex_z}, {0, 0, apex_z}, REL_su_singular},
    };
    for (const auto& t : cases) {
        REL_su_est_s estimate;
        REL_est_parms_on_surface(&estimate, t.surface, t.target, 0, NULL_DOUBLE);
        // Compared exactly because the null value is a marker that is assigned, not a computed
        // number.
        EXPECT_EQ(estimate.parms[0], NULL_DOUBLE) << t.name << ": implicit surfaces get no parameter estimate";
        svec result{};
        int code = -1;
        EXPECT_TRUE(REL_to_surface(&result, &code, REL_orthogonal, &estimate)) << t.name;
        EXPECT_EQ(code, t.code) << t.name;
        EXPECT_LE(gap(result.pvec, t.foot), RES_linear()) << t.name;
        EXPECT_EQ(result.u, NULL_DOUBLE) << t.name << ": closed forms carry no parameters";
        EXPECT_EQ(result.surface, t.surface) << t.name;
    }
    // A point off the cone's axis: its foot lies on the generator through
    // the target's half-plane, at the perpendicular from the target.
    const vector target{3, 0, 1};
    REL_su_est_s estimate;
    REL_est_parms_on_surface(&estimate, cone, target, 0, NULL_DOUBLE);
    svec result{};
    int code = -1;
    ASSERT_TRUE(REL_to_surface(&result, &code, REL_orthogonal, &estimate));
    EXPECT_EQ(code, REL_su_converged_normally);
    const vector apex{0, 0, apex_z};
    const vector generator{s, 0, c};
    // Projects the target onto the slanted line through the apex. Here target - apex is (3, 0,
    // 3.667), its dot product with (0.6, 0, 0.8) is 4.733, and the foot is (2.84, 0, 1.12), which
    // fits the radius 2 + 0.75 * 1.12 = 2.84.
    const vector foot = apex + dot(target - apex, generator) * generator;
    EXPECT_LE(gap(result.pvec, foot), RES_linear());
}

TEST_F(SurfaceRelaxation, TorusCandidatesChooseTheNearestAndSayWhenItIsNotUnique)
{
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 3.0, 1.0, '+', DS_temporary, X));
    REL_su_est_s estimate;
    // The record is filled by hand with null parameters, so the solver has only the target and the
    // start point to work from. The line through the target and the centre meets the torus at x =
    // 4, 2, -2 and -4; the nearest, x = 4, is at distance 1.
    REL_init_su_est(&estimate, torus, {5, 0, 0}, {5, 0, 0}, NULL_DOUBLE, NULL_DOUBLE, null_vector, false);
    svec result{};
    int code = -1;
    bool found = false;
    const std::string raised = raised_by([&] { found = REL_to_surface(&result, &code, REL_orthogonal, &estimate); });
    ASSERT_FALSE(raised == "QSU_analytic_distance") << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_TRUE(found);
    EXPECT_EQ(code, REL_su_converged_normally);
    EXPECT_LE(gap(result.pvec, {4, 0, 0}), RES_linear());

    // From (0, 0, 1) the tube's centre circle is sqrt(10) = 3.162 away in every direction, which
    // leaves 2.162 to the surface all the way round.
    REL_init_su_est(&estimate, torus, {0, 0, 1}, {0, 0, 1}, NULL_DOUBLE, NULL_DOUBLE, null_vector, false);
    ASSERT_TRUE(REL_to_surface(&result, &code, REL_orthogonal, &estimate));
    EXPECT_EQ(code, REL_su_soln_not_unique) << "a point on the axis has a circle of nearest points";
}

TEST_F(SurfaceRelaxation, BSurfaceTargetsRelaxToOrthogonalFeet)
{
    node* sheet = curved_bicubic::sheet();
    node* cylinder = quarter_cylinder();
    // The cylinder targets keep x and y positive and z between 0 and 3, so their feet fall inside
    // the quarter patch. A target outside that range could not be checked against the closed form
    // below.
    struct target_case {
        const char* name;
        node* surface;
        vector target;
    } cases[] = {
        {"above the sheet", sheet, {1.2, 1.7, 2.0}},
        {"below the sheet", sheet, {2.1, 0.6, -1.5}},
        {"near a sheet corner", sheet, {0.2, 2.9, 0.6}},
        {"outside the cylinder", cylinder, {3.0, 1.0, 1.2}},
        {"inside the cylinder", cylinder, {0.5, 0.6, 2.5}},
        {"far outside the cylinder", cylinder, {30.0, 40.0, 0.4}},
    };
    for (const auto& t : cases) {
        const relaxed r = estimate_and_relax(t.surface, t.target);
        ASSERT_TRUE(r.found) << t.name;
        EXPECT_EQ(r.code, REL_su_converged_normally) << t.name;
        expect_orthogonal_foot(t.surface, r.s, t.target, t.name);
        if (t.surface == cylinder) {
            // Only the radial part is scaled: for (30, 40, 0.4) the length is 50 and the foot is
            // (1.2, 1.6, 0.4).
            const double radial = std::hypot(t.target.x, t.target.y);
            const vector foot{2 * t.target.x / radial, 2 * t.target.y / radial, t.target.z};
            EXPECT_LE(gap(r.s.pvec, foot), RES_linear()) << t.name << ": the cylinder's closed-form foot";
        }
    }
}

TEST_F(SurfaceRelaxation, APointOnTheSurfaceRelaxesToItselfAndLooseTakesTheEstimate)
{
    node* sheet = curved_bicubic::sheet();
    svec on{};
    // The target is evaluated from known parameters, so the relaxation can be checked on u and v
    // as well as on the point.
    ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, 0.37, 0.61, sheet, false, false), 0);
    const relaxed r = estimate_and_relax(sheet, on.pvec);
    ASSERT_TRUE(r.found);
    EXPECT_EQ(r.code, REL_su_converged_normally);
    EXPECT_LE(gap(r.s.pvec, on.pvec), RES_linear());
    EXPECT_NEAR(r.s.u, 0.37, 1e-6);
    EXPECT_NEAR(r.s.v, 0.61, 1e-6);

    // Loose: the surface point at the estimate's parameters, no iteration.
    REL_su_est_s estimate;
    // The start point is null and the target (1, 1, 5) is well away from the expected point, so
    // only the parameters 0.25 and 0.75 can lead to the right answer.
    REL_init_su_est(&estimate, sheet, {1, 1, 5}, null_vector, 0.25, 0.75, null_vector, false);
    svec loose{};
    int code = -1;
    ASSERT_TRUE(REL_to_surface(&loose, &code, REL_loose, &estimate));
    EXPECT_EQ(code, REL_su_converged_normally);
    svec expected{};
    ASSERT_EQ(QSU_svec_at_parms(&expected, nullptr, 0, 0, 0.25, 0.75, sheet, false, false), 0);
    EXPECT_LE(gap(loose.pvec, expected.pvec), 1e-12);
    EXPECT_EQ(loose.u, 0.25);

    // A record that already holds the solution is handed back as it is.
    REL_init_su_est(&estimate, sheet, {9, 9, 9}, expected.pvec, 0.25, 0.75, null_vector, true);
    ASSERT_TRUE(REL_to_surface(&loose, &code, REL_orthogonal, &estimate));
    EXPECT_EQ(loose.pvec.x, expected.pvec.x);
    EXPECT_EQ(code, REL_su_converged_normally);
}

TEST_F(SurfaceRelaxation, AFootBeyondACollapsedEndIsFoundOnIt)
{
    // v = 1 is the pole of the sphere octant, a hard bound: a target beyond
    // the pole drives v past it, and the solve is repeated holding v there.
    node* cap = as_node(unit_sphere_octant());
    REL_su_est_s estimate;
    // Divided by its length 2.121, the target is about (-0.236, -0.236, 0.943), its foot on a
    // whole unit sphere. That lies past the pole as seen from the start at v = 0.8, so the solve
    // has to end on the boundary.
    REL_init_su_est(&estimate, cap, {-0.5, -0.5, 2.0}, null_vector, 0.5, 0.8, null_vector, false);
    svec s{};
    int code = -1;
    bool found = false;
    // Calls the general solver directly and not through REL_to_surface, so the boundary code is
    // seen exactly as the solver sets it.
    ASSERT_EQ(raised_by([&] { found = REL__gen_su(&s, &code, REL_orthogonal, nullptr, &estimate); }), "");
    EXPECT_EQ(code, REL_su_hit_boundary);
    EXPECT_TRUE(found);
    EXPECT_LE(gap(s.pvec, {0.0, 0.0, 1.0}), RES_linear()) << "the pole";
    // Only v is checked, because at the collapsed end every u gives the same point.
    EXPECT_NEAR(s.v, 1.0, 1e-9);
}

TEST_F(SurfaceRelaxation, TheBSurfaceEstimateStopsAtACornerAndAtTheCachedPoint)
{
    node* sheet = curved_bicubic::sheet();
    svec corner{};
    // The corner is evaluated from the sheet, so the target agrees with the surface to rounding
    // and the search can stop on it.
    ASSERT_EQ(QSU_svec_at_parms(&corner, nullptr, 0, 0, 1.0, 0.0, sheet, false, false), 0);
    double u, v;
    vector point;
    EXPECT_TRUE(REL__estimate_surface_gpm(&u, &v, &point, corner.pvec, sheet, false, NULL_DOUBLE))
        << "a corner hit stops the search with result 1";
    EXPECT_EQ(u, 1.0);
    EXPECT_EQ(v, 0.0);
    EXPECT_EQ(REL_su_est_cache_entry(0).surface, nullptr) << "a corner hit leaves the cache alone";

    // A full search fills the cache; a target at the cached point stops in
    // stage A with 0 (the cached record is not a relaxed one).
    const vector off{1.4, 1.1, 2.0};
    // The result is ignored; the call is made for the entry it leaves in the cache.
    REL__estimate_surface_gpm(&u, &v, &point, off, sheet, false, NULL_DOUBLE);
    EXPECT_FALSE(vector_is_null(point));
    // Held as a copy, so that the next search cannot change the numbers it is compared with, even
    // if it writes the same entry.
    const svec cached = REL_su_est_cache_entry(0);
    ASSERT_EQ(cached.surface, sheet);
    EXPECT_FALSE(REL__estimate_surface_gpm(&u, &v, &point, cached.pvec, sheet, false, NULL_DOUBLE));
    EXPECT_EQ(u, cached.u);
    EXPECT_EQ(v, cached.v);
}

// Targets far beyond a corner of the sheet: the extrapolation beyond the
// corner lies within the solver's bounds and is taken, though it lies in
// line with the off-estimate found first, several times farther away.
TEST_F(SurfaceRelaxation, TheBSurfaceEstimateTakesTheCornerExtrapolationWithinTheSolversBounds)
{
    node* sheet = curved_bicubic::sheet();
    const vector targets[] = {{-11.5, 3.8, 1.7}, {3.8, -11.5, 1.7}, {-3, 10.6, 4.8}};
    for (const vector& target : targets) {
        SCOPED_TRACE(testing::Message() << target.x << ", " << target.y << ", " << target.z);
        // Without this, the point cached for the previous target could serve as a start for the
        // next one, and the result would depend on the order of the list.
        REL_reset_su_est_cache(0);
        double u, v;
        vector point;
        REL__estimate_surface_gpm(&u, &v, &point, target, sheet, false, NULL_DOUBLE);
        // The gap is measured to the target and not to the sheet: only a point extrapolated well
        // past the corner can come within 1 of it.
        EXPECT_LT(gap(point, target), 1.0);
    }
}

TEST_F(SurfaceRelaxation, TheSurfaceCacheKeepsSixSurfacesAndDropsChangedOnes)
{
    std::vector<node*> squares;
    // Seven squares at heights 0 to 6 go into six places. After the last one, square i sits in
    // entry i - 1, which is the numbering the checks below use.
    for (int i = 0; i < 7; ++i) {
        squares.push_back(unit_square(double(i)));
        const svec s{squares.back(), {0.5, 0.5, double(i)}, 0.5, 0.5};
        REL_remember_svec(&s);
    }
    EXPECT_EQ(REL_su_est_cache_entry(0).surface, squares[1]) << "the seventh surface evicts the first";
    EXPECT_EQ(REL_su_est_cache_entry(5).surface, squares[6]);
    // On a square the parameters are the coordinates, so this is a genuine point of squares[3].
    // Only v differs from the first one stored, which shows that the entry was updated in place.
    const svec again{squares[3], {0.5, 0.25, 3.0}, 0.5, 0.25};
    REL_remember_svec(&again);
    EXPECT_EQ(REL_su_est_cache_entry(2).surface, squares[3]) << "storing again keeps the entry's place";
    EXPECT_EQ(REL_su_est_cache_entry(2).v, 0.25);

    // Only the surface is filled in; the null point and parameters are for the recall to supply.
    svec look{squares[0], null_vector, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_FALSE(REL_recall_svec(&look));
    look = {squares[3], null_vector, NULL_DOUBLE, NULL_DOUBLE};
    ASSERT_TRUE(REL_recall_svec(&look));
    EXPECT_EQ(look.u, 0.5);

    // The cached point no longer lies on the surface: the entry goes.
    const svec moved{squares[4], {0.5, 0.5, 7.0}, 0.5, 0.5};
    REL_remember_svec(&moved);
    look = {squares[4], null_vector, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_FALSE(REL_recall_svec(&look));
    EXPECT_EQ(REL_su_est_cache_entry(5).surface, nullptr) << "the later entries moved up";

    // Only B-surfaces (and offsets, as their underlying surface) are kept.
    REL_reset_su_est_cache(0);
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    const svec on_plane{plane, {0, 0, 0}, 0.0, 0.0};
    REL_remember_svec(&on_plane);
    EXPECT_EQ(REL_su_est_cache_entry(0).surface, nullptr);
    // An offset of 0.5 from the square at z = 2 puts its points at z = 2.5. The cache must bring
    // the point back to 2.0, since it files it under the square.
    node* offset = as_node(GDS_create_offset_surf(squares[2], 0.5, '+', DS_temporary));
    const svec on_offset{offset, {0.5, 0.5, 2.5}, 0.5, 0.5};
    REL_remember_svec(&on_offset);
    EXPECT_EQ(REL_su_est_cache_entry(0).surface, squares[2]);
    EXPECT_EQ(REL_su_est_cache_entry(0).pvec.z, 2.0) << "the underlying surface's point";
}

TEST_F(SurfaceRelaxation, ATangentPlaneStepOfAFifthOfTheRangeGoesToTheFullEstimate)
{
    // On the unit square u runs along x and v along y. The targets lie off
    // the surface, so that a full estimate runs to its end and fills the
    // cache, where the tangent-plane step does not.
    node* square = unit_square();
    const svec known{square, {0.4, 0.4, 0.0}, 0.4, 0.4};
    struct step_case {
        const char* name;
        vector displacement;
        bool full_estimate;
    } cases[] = {
        {"19 % of the range", {0.0, 0.19, 0.3}, false},
        {"20 % of the range", {0.0, 0.20, 0.3}, true},
        {"a small step in both", {0.05, 0.02, 0.3}, false},
        {"a fifth of the range the other way", {-0.2, 0.0, -0.3}, true},
    };
    for (const auto& c : cases) {
        // The cache is the only evidence of which route was taken, so it has to be empty before
        // each case.
        REL_reset_su_est_cache(0);
        double u = NULL_DOUBLE, v = NULL_DOUBLE;
        ASSERT_TRUE(REL__project_onto_tgt_plane(&u, &v, &known, c.displacement)) << c.name;
        // The displacement's z of 0.3 or -0.3 is dropped by the projection, and x and y add
        // straight onto the parameters because the square's range is 1 in each: 0.4 + 0.19 gives
        // 0.59, and 0.4 - 0.2 gives 0.2.
        EXPECT_NEAR(u, 0.4 + c.displacement.x, 1e-7) << c.name;
        EXPECT_NEAR(v, 0.4 + c.displacement.y, 1e-7) << c.name;
        // Only the full estimate writes the cache.
        EXPECT_EQ(REL_su_est_cache_entry(0).surface != nullptr, c.full_estimate) << c.name;
    }

    REL_su_est_s near;
    // The displacement lies in the tangent plane, so the start point moves from (0.4, 0.4, 0) to
    // (0.5, 0.4, 0). The estimate must stay unsolved, or the solver would hand it back without
    // relaxing.
    REL_est_parms_near_svec(&near, &known, {0.1, 0.0, 0.0});
    EXPECT_EQ(near.surface, square);
    EXPECT_LE(gap(near.relax_pvec, {0.5, 0.4, 0.0}), 1e-12);
    EXPECT_NEAR(near.parms[0], 0.5, 1e-9);
    EXPECT_FALSE(near.solution);
}

TEST_F(SurfaceRelaxation, HvecEstimatesProjectOnEachParametricSurface)
{
    node* square = unit_square();
    node* plane = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    // Each pair holds one value per surface: u is 0 and v is 0.4 on the square, and both are null
    // on the plane. A step of 0.1 along Y then leads to (0, 0.5, 0), which is v = 0.5 on the
    // square.
    hvec h{{0.0, 0.4, 0.0}, {0.0, NULL_DOUBLE}, {0.4, NULL_DOUBLE}, Y, NULL_DOUBLE};
    REL_two_su_est_s pair;
    ASSERT_EQ(raised_by([&] { REL_su_est_from_hvec(&pair, &h, square, plane, 0.1, Y); }), "");
    EXPECT_NEAR(pair.first.parms[0], 0.0, 1e-9);
    EXPECT_NEAR(pair.first.parms[1], 0.5, 1e-9);
    EXPECT_EQ(pair.second.parms[0], NULL_DOUBLE) << "the implicit plane gets no parameters";
    EXPECT_LE(gap(pair.second.relax_pvec, {0.0, 0.5, 0.0}), 1e-12);
    EXPECT_EQ(pair.first.plane_normal.y, 1.0);

    double parms[4];
    // Both surfaces are the same square and all parameters are null, so they must be recovered
    // from the point (0.3, 0.2, 0). The output runs u, v for the first surface, then u, v for the
    // second, so parms[3] is the second v.
    hvec missing{{0.3, 0.2, 0.0}, {NULL_DOUBLE, NULL_DOUBLE}, {NULL_DOUBLE, NULL_DOUBLE}, Y, NULL_DOUBLE};
    ASSERT_EQ(raised_by([&] { REL__est_parms_from_hvec(parms, &missing, square, square, {0.0, 0.0, 0.0}); }), "");
    EXPECT_NEAR(parms[0], 0.3, 1e-9) << "a zero displacement only completes the hvec's parameters";
    EXPECT_NEAR(parms[3], 0.2, 1e-9);
}

TEST_F(SurfaceRelaxation, ImplicitAndGeneratedSurfacesAreSortedWithTheirOffsets)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    node* square = unit_square();
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    // An offset surface is classed by what it is built on, so each kind appears both bare and
    // offset. B-surfaces and null belong to neither class, so a false answer from one query does
    // not imply a true one from the other.
    struct sort_case {
        const char* name;
        node* surface;
        bool implicit;
        bool generated;
    } cases[] = {
        {"cylinder", cylinder, true, false},
        {"offset cylinder", as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary)), true, false},
        {"B-surface", square, false, false},
        {"offset B-surface", as_node(GDS_create_offset_surf(square, 0.5, '+', DS_temporary)), false, false},
        {"swept", swept, false, true},
        {"offset swept", as_node(GDS_create_offset_surf(swept, 0.5, '+', DS_temporary)), false, true},
        {"null", nullptr, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(REL_surface_is_implicit(c.surface), c.implicit) << c.name;
        EXPECT_EQ(REL_surface_is_generated(c.surface), c.generated) << c.name;
    }
}

TEST_F(SurfaceRelaxation, ImplicitRelaxationLandsOnTheSurfaceAndRefusesOtherControls)
{
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 2.0, '+', DS_temporary, X));
    // The offset raises the radius to 2.5. The target (6, 8, 1) is 10 from the axis, so its foot
    // is a quarter of the way out, at (1.5, 2, 1).
    node* offset = as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary));
    struct control_case {
        const char* name;
        int control;
        bool found;
        int code;
    } cases[] = {
        {"loose", REL_loose, true, REL_su_converged_normally},
        {"orthogonal", REL_orthogonal, true, REL_su_converged_normally},
        {"in plane", REL_in_plane, false, -1},
        {"coincidence", REL_coincidence, false, -1},
    };
    for (const auto& c : cases) {
        svec s{};
        // Reset for each case, because a refusal is recognised by the code still being -1.
        int code = -1;
        const bool found = REL__to_implicit_surf(&s, &code, offset, {6, 8, 1}, c.control);
        EXPECT_EQ(found, c.found) << c.name;
        EXPECT_EQ(code, c.code) << c.name << ": a refusal leaves the code as it was";
        if (found) {
            EXPECT_LE(gap(s.pvec, {1.5, 2.0, 1.0}), RES_linear()) << c.name;
            EXPECT_EQ(s.u, NULL_DOUBLE) << c.name;
        }
    }
}

TEST_F(SurfaceRelaxation, SweptAndSpunPointsGiveBackTheirParameters)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    node* unit_sweep = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    // The sweep vector has length 2, so v = 1 is two units along it; the unit sweep alone could
    // not tell a division by the length from one by its square.
    node* long_sweep = as_node(GDS_create_swept_surf(circle, {0, 0, 2}, '+', DS_temporary));
    // A profile line from (1, 0, 0) to (2, 0, 1), spun about z.
    node* line = as_node(GDS_create_line({1, 0, 0}, {w, 0, w}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    // The spun surface's scales bound its line profile by boxing.
    std::string stopped;
    // The scales are tried once on their own, so that an unavailable routine is reported by name
    // and not as a puzzling failure in the cases below.
    ERR_protect(
        [&] {
            double u_scale = 0, v_scale = 0;
            QSU_parameter_scale(&u_scale, &v_scale, spun);
            return 0;
        },
        [&](const ERR_record& r) {
            stopped = r.code == ERR_code_not_available ? r.routine : "unexpected failure";
            return 0;
        });
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    struct point_case {
        const char* name;
        node* surface;
        double u, v;
        double u_start, v_start;
    } cases[] = {
        {"unit sweep", unit_sweep, 1.0, 0.7, 1.1, 0.6},
        {"sweep of length 2", long_sweep, 2.0, 0.7, 1.9, 0.5},
        {"spun line", spun, 0.8, 1.2, 0.7, 1.0},
    };
    for (const auto& c : cases) {
        svec on{};
        ASSERT_EQ(QSU_svec_at_parms(&on, nullptr, 0, 0, c.u, c.v, c.surface, false, false), 0) << c.name;
        // Both controls must find the same parameters, since the target lies on the surface.
        // Generated surfaces accept the coincidence control, which the implicit ones refuse.
        for (int control : {REL_orthogonal, REL_coincidence}) {
            svec s{};
            int code = -1;
            ASSERT_TRUE(REL__to_gen_surf(&s, &code, c.surface, on.pvec, c.u_start, c.v_start, control)) << c.name;
            EXPECT_EQ(code, REL_su_converged_normally) << c.name;
            EXPECT_NEAR(s.u, c.u, 1e-7) << c.name;
            EXPECT_NEAR(s.v, c.v, 1e-7) << c.name;
            EXPECT_LE(gap(s.pvec, on.pvec), RES_linear()) << c.name;
        }
    }

    // Off the swept surface: the foot lies on the cylinder of the section.
    svec s{};
    int code = -1;
    // In the section plane (0, 3) comes in to (0, 1) on the unit circle. Along the sweep, v is 1.5
    // * 2 / 4 = 0.75, and the start u = 1.4 is close to the solution at pi / 2.
    ASSERT_TRUE(REL__to_gen_surf(&s, &code, long_sweep, {0, 3, 1.5}, 1.4, 0.5, REL_orthogonal));
    EXPECT_LE(gap(s.pvec, {0, 1, 1.5}), RES_linear());
    EXPECT_NEAR(s.v, 0.75, 1e-9) << "v is the offset along the sweep over its squared length";

    // On the spin axis every point of a circle is nearest.
    ASSERT_TRUE(REL__to_gen_surf(&s, &code, spun, {0, 0, 0.5}, 0.3, 1.0, REL_orthogonal));
    EXPECT_EQ(code, REL_su_soln_not_unique);
    EXPECT_EQ(s.v, 0.0);
    // The profile line runs through (1 + t, 0, t), so radius = 1 + z holds on the whole spun
    // surface. The check does not fix which point along the line was chosen.
    EXPECT_NEAR(std::hypot(s.pvec.x, s.pvec.y), 1.0 + s.pvec.z, 1e-7) << "a point of the spun line";

    // Loose: the surface at the estimate.
    ASSERT_TRUE(REL__to_gen_surf(&s, &code, unit_sweep, {5, 5, 5}, 0.0, 0.25, REL_loose));
    EXPECT_LE(gap(s.pvec, {1, 0, 0.25}), 1e-12);
}

TEST_F(SurfaceRelaxation, EntryPointsRefuseMissingEstimates)
{
    // Has to exist before the calls, as it collects the reports they make.
    report_capture reports;
    svec a{}, b{}, c{};
    int code = -1;
    EXPECT_FALSE(REL_to_surface(&a, &code, REL_orthogonal, nullptr));
    EXPECT_EQ(code, REL_su_fail);
    EXPECT_FALSE(REL_to_two_surfaces(&a, &b, &code, REL_orthogonal, nullptr));
    EXPECT_EQ(code, REL_two_su_fail);
    EXPECT_FALSE(REL_to_two_su_in_sphere(&a, &b, &code, REL_orthogonal, 1.0, nullptr));
    EXPECT_EQ(code, REL_two_su_fail);
    EXPECT_FALSE(REL_to_three_surfaces(&a, &b, &c, &code, nullptr, 0));
    EXPECT_EQ(code, REL_three_su_fail);
    int refusals = 0;
    // Each comparison adds 0 or 1, so this counts the reports with that exact text: one for each
    // of the four entry points.
    for (const auto& r : reports.all()) refusals += r.format == "trying to get estimates from stack";
    EXPECT_EQ(refusals, 4);
}

namespace {

// A start already on both surfaces is the answer, in either control; a start
// off them still relaxes onto their intersection.
TEST_F(SurfaceRelaxation, AStartOnTwoPlanesIsTheirIntersectionPoint)
{
    // The two planes meet in the z axis, so every answer must have x = y = 0. The start's z must
    // be kept as well, since moving along the axis brings the point no nearer to either plane.
    node* x_plane = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    node* y_plane = as_node(GDS_create_plane({0, 0, 0}, Y, DS_temporary, Z));
    const struct {
        const char* name;
        vector start;
        int control;
    } cases[] = {
        {"on both, orthogonal", {0, 0, 0.3}, REL_orthogonal},
        {"on both, in the plane of the start", {0, 0, 0.3}, REL_in_plane},
        {"within the precision of both", {0.2 * RES_linear(), -0.2 * RES_linear(), -0.7}, REL_orthogonal},
        {"off both, orthogonal", {0.01, 0.02, 0.3}, REL_orthogonal},
        {"on both at the planes' origin, orthogonal", {0, 0, 0}, REL_orthogonal},
        {"on both below the origin, in the plane of the start", {0, 0, -1}, REL_in_plane},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REL_two_su_est_s pair{};
        ASSERT_NE(REL_est_parms_on_surface(&pair.first, x_plane, c.start, 0, NULL_DOUBLE), nullptr);
        ASSERT_NE(REL_est_parms_on_surface(&pair.second, y_plane, c.start, 0, NULL_DOUBLE), nullptr);
        // Gives both estimates the same plane normal. With the in-plane control this limits the
        // answer to the plane through the start at constant z, where the axis has just one point.
        pair.first.plane_normal = pair.second.plane_normal = Z;
        // With a null radius the sphere entry point is the same request.
        for (const bool in_sphere : {false, true}) {
            SCOPED_TRACE(in_sphere ? "in a null sphere" : "unbounded");
            svec a{}, b{};
            int code = -1;
            const bool found = in_sphere ? REL_to_two_su_in_sphere(&a, &b, &code, c.control, NULL_DOUBLE, &pair)
                                         : REL_to_two_surfaces(&a, &b, &code, c.control, &pair);
            ASSERT_TRUE(found) << "code " << code;
            // Either converged code is accepted, because the point checks below already hold the
            // result to the linear precision.
            EXPECT_TRUE(code == REL_two_su_converged_normally || code == REL_two_su_converged_loosely) << code;
            EXPECT_LE(std::fabs(a.pvec.x), RES_linear());
            EXPECT_LE(std::fabs(a.pvec.y), RES_linear());
            EXPECT_NEAR(a.pvec.z, c.start.z, RES_linear());
            EXPECT_LE(gap(a.pvec, b.pvec), RES_linear());
        }
    }
}

// With a null radius the two entry points are one request, also where the
// solver gives up on a start already on both surfaces (surfaces that do not
// cross there): the plain entry must not answer such a start as converged.
TEST_F(SurfaceRelaxation, BothTwoSurfaceEntriesAnswerAlikeFromAStartOnBoth)
{
    node* x_plane = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    node* same_plane = as_node(GDS_create_plane({0, 0, 0}, X, DS_temporary, Y));
    // Centre (1, 0, 0) and radius 1 make the sphere touch x = 0 at the origin. The two normals are
    // parallel there, as they are for the coincident planes, so no crossing direction exists.
    node* touching_sphere = as_node(GDS_create_sphere({1, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    const struct {
        const char* name;
        node* second;
        vector start;
        int control;
    } cases[] = {
        {"coincident planes, orthogonal", same_plane, {0, 0.3, 0.2}, REL_orthogonal},
        {"coincident planes, loose", same_plane, {0, 0.3, 0.2}, REL_loose},
        {"a sphere touching the plane, at the touch", touching_sphere, {0, 0, 0}, REL_orthogonal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        REL_two_su_est_s pair{};
        ASSERT_NE(REL_est_parms_on_surface(&pair.first, x_plane, c.start, 0, NULL_DOUBLE), nullptr);
        ASSERT_NE(REL_est_parms_on_surface(&pair.second, c.second, c.start, 0, NULL_DOUBLE), nullptr);
        // Each entry point gets its own outputs, so that neither can appear to agree by leaving
        // the other's values in place.
        svec a{}, b{}, sa{}, sb{};
        int code = -1, sphere_code = -1;
        const bool found = REL_to_two_surfaces(&a, &b, &code, c.control, &pair);
        const bool sphere_found = REL_to_two_su_in_sphere(&sa, &sb, &sphere_code, c.control, NULL_DOUBLE, &pair);
        // The answers are compared only with each other, so the test holds whether the solver
        // gives up or finds a point. What it forbids is one entry point answering differently from
        // the other.
        EXPECT_EQ(found, sphere_found);
        EXPECT_EQ(code, sphere_code);
        if (found && sphere_found) {
            EXPECT_LE(gap(a.pvec, sa.pvec), RES_linear());
        }
    }
}

}  // namespace
