// Swept, spun and offset surfaces: each is checked against the analytic
// surface it equals (a swept circle is a cylinder, a spun circle a torus, an
// offset sphere a larger sphere), and the offset parameter spaces against
// the ends they must have.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

void expect_near(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

// Place of entry (i, j) in a triangular array of order n.
int place(int n, int i, int j) { return j * (n + 1) - j * (j - 1) / 2 + i; }

}  // namespace

// ---------------------------------------------------------------- swept and spun

TEST_F(Evaluation, SweptCircleAlongItsNormalIsTheCylinder)
{
    const vector o{1, 2, 3};
    node* circle = as_node(GDS_create_circle(o, Z, 2.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    node* cylinder = as_node(GDS_create_cylinder(o, Z, 2.0, '+', DS_temporary, X));
    for (const auto& [u, v] : {std::pair{0.3, -1.2}, std::pair{2.5, 4.0}, std::pair{5.9, 0.0}}) {
        vector a[6], b[6];
        svec sa{}, sb{};
        ASSERT_EQ(QSU_svec_at_parms(&sa, a, 2, 2, u, v, swept, true, false), 0);
        ASSERT_EQ(QSU_svec_at_parms(&sb, b, 2, 2, u, v, cylinder, true, false), 0);
        for (int k = 0; k < 6; ++k) expect_near(a[k], b[k], 1e-12, "entry " + std::to_string(k));
    }
}

TEST_F(Evaluation, SweptEntriesBeyondTheSectionAreTheSweepOrZero)
{
    // A sweep of length 3: D(0, 1) is the sweep itself, every mixed or
    // higher v entry zero, and the point C(u) + v sweep.
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    const vector sweep{0, 3, 3};
    node* swept = as_node(GDS_create_swept_surf(circle, sweep, '+', DS_temporary));
    vector d[9];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, d, 2, 2, 0.5, 2.0, swept, false, false), 0);
    expect_near(d[0], vector{std::cos(0.5), std::sin(0.5), 0} + 2.0 * sweep, 1e-14, "point");
    expect_near(d[3], sweep, 0.0, "D(0,1)");
    for (int k : {4, 5, 6, 7, 8}) expect_near(d[k], {0, 0, 0}, 0.0, "entry " + std::to_string(k));
}

TEST_F(Evaluation, SpunCircleIsTheTorusWithItsParametersExchanged)
{
    // The profile circle in the plane of the axis and x, centred 5 from the
    // axis, its own parameter running from x up towards the axis.
    const vector base{1, -1, 2};
    node* circle = as_node(GDS_create_circle(base + 5.0 * X, cross(X, Z), 1.5, DS_temporary, X));
    node* spun = as_node(GDS_create_spun_surf(circle, base, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    node* torus = as_node(GDS_create_torus(base, Z, 5.0, 1.5, '+', DS_temporary, X));
    ASSERT_NE(spun, nullptr);
    for (const auto& [t, turn] : {std::pair{0.4, 1.1}, std::pair{2.0, 5.0}, std::pair{3.5, 0.2}}) {
        vector a[6], b[6];
        svec sa{}, sb{};
        ASSERT_EQ(QSU_svec_at_parms(&sa, a, 2, 2, t, turn, spun, true, false), 0);
        ASSERT_EQ(QSU_svec_at_parms(&sb, b, 2, 2, turn, t < 3.14 ? t : t - two_pi, torus, true, false), 0);
        for (int i = 0; i <= 2; ++i)
            for (int j = 0; i + j <= 2; ++j)
                expect_near(a[place(2, i, j)], b[place(2, j, i)], 1e-12,
                            "spun (" + std::to_string(i) + "," + std::to_string(j) + ")");
    }
}

TEST_F(Evaluation, SpunLinePointsLieOnTheCone)
{
    // A line through the axis at 30 degrees: every turned point is as far
    // from the axis as tan(30) times its height above the apex.
    const double half = pi / 6;
    node* line = as_node(GDS_create_line({0, 0, 0}, {std::sin(half), 0, std::cos(half)}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    for (const auto& [u, v] : {std::pair{1.0, 0.5}, std::pair{3.0, 4.0}, std::pair{0.2, 6.0}}) {
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, spun, false, false), 0);
        EXPECT_NEAR(std::hypot(s.pvec.x, s.pvec.y), std::tan(half) * s.pvec.z, 1e-12);
        EXPECT_NEAR(std::atan2(s.pvec.y, s.pvec.x), std::atan2(std::sin(v), std::cos(v)), 1e-12);
    }
}

TEST_F(Evaluation, SpunAnglesLimitsAndHighVOrders)
{
    node* circle = as_node(GDS_create_circle({3, 0, 0}, Y, 1.0, DS_temporary, X));
    node* spun = as_node(GDS_create_spun_surf(circle, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);

    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 0.5, -pi / 2, spun, false, false), 0);
    EXPECT_NEAR(s.v, 3 * pi / 2, 1e-14) << "v is kept in [0, 2 pi)";

    // D(0, 5) follows the cycle of period four: -sin v X0 + cos v (a x X0).
    const double v = 0.7;
    vector d[12];
    ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 5, 0.5, v, spun, false, false), 0);
    const vector x0 = vector{3 + std::cos(0.5), 0, 0};
    expect_near(d[5 * 2], -std::sin(v) * x0 + std::cos(v) * cross(Z, x0), 1e-12, "D(0,5)");

    // Limits 0 and 1 on a profile of sense '+': u = 1.5 lies beyond them.
    node* limited = as_node(GDS_create_spun_surf(circle, {0, 0, 0}, Z, 0.0, 1.0, X, '+', DS_temporary));
    ASSERT_NE(limited, nullptr);
    vector p[1];
    s = {};
    EXPECT_EQ(QSU_svec_at_parms(&s, p, 0, 0, 1.5, 0.3, limited, false, false), 2);
    EXPECT_EQ(s.surface, nullptr);
    EXPECT_EQ(QSU_svec_at_parms(&s, p, 0, 0, 0.5, 0.3, limited, false, false), 0);
}

TEST_F(Evaluation, SweptAndSpunParameterisationRelaxes)
{
    node* circle = as_node(GDS_create_circle({0, 0, 0}, Z, 1.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, Z, '+', DS_temporary));
    svec s{swept, {1, 0, 2}, NULL_DOUBLE, NULL_DOUBLE};
    const std::string raised = raised_by([&] { QSU_parameterise_svec(&s); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class ", 0) != 0) << "the call failed in " << raised;
    EXPECT_EQ(raised, "");
    EXPECT_NEAR(s.v, 2.0, 1e-9);
}

// ---------------------------------------------------------------- offsets

namespace {

// A rational B-surface patch of the sphere of radius r about the origin: a
// quarter circle from the equator to the pole (v) turned a quarter turn
// about z (u), so that S_u x S_v points outwards; its v = 1 side is the pole.
node* sphere_patch(double r, char sense)
{
    const double w = std::sqrt(0.5);
    const vector profile[3] = {{r, 0, 0}, {r, 0, r}, {0, 0, r}};
    const double profile_w[3] = {1, w, 1};
    std::vector<double> vertices;
    for (int i = 0; i < 3; ++i) {      // u: the turn
        for (int j = 0; j < 3; ++j) {  // v: along the profile (fastest)
            const vector p = profile[j];
            const vector turned = i == 0 ? p : i == 1 ? vector{p.x, p.x, p.z} : vector{0, p.x, p.z};
            const double weight = profile_w[j] * (i == 1 ? w : 1.0);
            vertices.insert(vertices.end(), {turned.x * weight, turned.y * weight, turned.z * weight, weight});
        }
    }
    const double knots[2] = {0, 1};
    const int mults[2] = {3, 3};
    return as_node(GDS_create_b_surface_of_data(2, 2, 3, 3, vertices.data(), 2, 2, knots, knots, mults, mults, false,
                                                false, false, false, true, 4, sense, DS_temporary));
}

// The offset kind's own evaluation (the dispatcher first pulls periodic
// parameters of offsets of swept and spun surfaces into range, which needs
// the curve's parameter space).
int offset_entries(vector* entries, int n, double u, double v, node* offset)
{
    vector point = null_vector;
    int status = 1;
    QSU__svec_at_parms_offset(&point, &status, entries, n, n, u, v, reinterpret_cast<OFFSET_SURF_s*>(offset), true);
    if (entries != nullptr) entries[0] = point;
    return status;
}

}  // namespace

TEST_F(Evaluation, OffsetOfARationalSpherePatchIsTheScaledSphere)
{
    const double r = 2.0;
    struct offset_case {
        const char* name;
        char sense;
        double offset;
        double radius;  // of the offset sphere
    };
    const offset_case cases[] = {{"outwards", '+', 0.5, 2.5},
                                 {"inwards", '+', -0.5, 1.5},
                                 {"sense - outwards", '-', -0.5, 2.5},
                                 {"sense - inwards", '-', 0.5, 1.5}};
    for (const offset_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* patch = sphere_patch(r, c.sense);
        node* offset = as_node(GDS_create_offset_surf(patch, c.offset, '+', DS_temporary));
        for (const auto& [u, v] : {std::pair{0.3, 0.4}, std::pair{0.8, 0.1}}) {
            vector own[10], off[10];
            svec s{};
            ASSERT_EQ(QSU_svec_at_parms(&s, own, 3, 3, u, v, patch, true, false), 0);
            ASSERT_EQ(QSU_svec_at_parms(&s, off, 3, 3, u, v, offset, true, false), 0);
            for (int k = 0; k < 10; ++k) {
                const vector want = (c.radius / r) * own[k];
                EXPECT_LE(gap(off[k], want), 1e-9 * std::max(1.0, std::sqrt(dot(want, want)))) << "entry " << k;
            }
        }
        // At the pole S_u vanishes: the point is the offset sphere's pole.
        svec pole{};
        ASSERT_EQ(QSU_svec_at_parms(&pole, nullptr, 0, 0, 0.4, 1.0, offset, false, false), 0);
        expect_near(pole.pvec, {0, 0, c.radius}, 1e-9, "pole");
    }
}

TEST_F(Evaluation, OffsetOfAnalyticSurfacesFormsOnlyWhatExists)
{
    node* sphere = as_node(GDS_create_sphere({1, 2, 3}, 2.0, '+', DS_temporary, Z, X));
    node* bigger = as_node(GDS_create_sphere({1, 2, 3}, 2.5, '+', DS_temporary, Z, X));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    node* wider = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.5, '+', DS_temporary, X));
    for (const auto& [under, larger] : {std::pair{sphere, bigger}, std::pair{cylinder, wider}}) {
        node* offset = as_node(GDS_create_offset_surf(under, 0.5, '+', DS_temporary));
        vector a[3], b[3];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, a, 1, 1, 0.7, 0.3, offset, true, false), 0);
        ASSERT_EQ(QSU_svec_at_parms(&s, b, 1, 1, 0.7, 0.3, larger, true, false), 0);
        for (int k = 0; k < 3; ++k) expect_near(a[k], b[k], 1e-12, "first order entry " + std::to_string(k));

        // Second order needs the third-order entries S_30 and S_03 that the
        // analytic evaluators do not give: over a sphere D(2,0) and D(0,2)
        // stay null, the entries that need only lower orders (D(1,1) among
        // them) are formed; over a cylinder (as a plane or a cone) the offset
        // supplies them itself, and the whole second order is formed.
        vector c[6], e[6];
        const bool formed = under == cylinder;
        EXPECT_EQ(QSU_svec_at_parms(&s, c, 2, 2, 0.7, 0.3, offset, true, false), formed ? 0 : 3);
        ASSERT_EQ(QSU_svec_at_parms(&s, e, 2, 2, 0.7, 0.3, larger, true, false), 0);
        for (int k : {0, 1, 3, 4}) expect_near(c[k], e[k], 1e-12, "formed entry " + std::to_string(k));
        if (formed)
            for (int k : {2, 5}) expect_near(c[k], e[k], 1e-12, "formed entry " + std::to_string(k));
        else
            EXPECT_TRUE(vector_is_null(c[2]) && vector_is_null(c[5]));
    }
}

TEST_F(Evaluation, OffsetZeroAndRefusedRequests)
{
    node* patch = sphere_patch(2.0, '+');
    node* zero_offset = as_node(GDS_create_offset_surf(patch, 0.0, '+', DS_temporary));
    vector own[6], off[6];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, own, 2, 2, 0.2, 0.6, patch, true, false), 0);
    ASSERT_EQ(QSU_svec_at_parms(&s, off, 2, 2, 0.2, 0.6, zero_offset, true, false), 0);
    for (int k = 0; k < 6; ++k) expect_near(off[k], own[k], 1e-12, "entry " + std::to_string(k));

    report_capture reports;
    vector square[9];
    for (vector& x : square) x = {7, 7, 7};
    EXPECT_EQ(QSU_svec_at_parms(&s, square, 2, 2, 0.2, 0.6, zero_offset, false, false), 3);
    expect_near(square[0], own[0], 1e-12, "point");
    bool reported = false;
    for (const captured_report& r : reports.all())
        reported = reported || r.format.rfind("Too many derivatives requested", 0) == 0;
    EXPECT_TRUE(reported);
}

TEST_F(Evaluation, DegenerateOffsetFallsBackOnTheNaturalNormal)
{
    // A plane has no second-order terms, so the expansion of a degenerate
    // normal finds nothing and the surface normal is taken. It must be the
    // natural one, S_u x S_v: the distance handed in is already signed by
    // the surface's sense, and the sense-oriented normal put the offset of
    // a plane of sense '-' on the wrong side.
    const double d = 0.5, tol = RES_session_linear();
    for (const char sense : {'+', '-'}) {
        auto* plane = GDS_create_plane({1, 2, 3}, Z, DS_temporary, X);
        plane->sense = sense;
        node* surface = as_node(plane);
        svec s{};
        vector under[3];
        ASSERT_EQ(QSU_svec_at_parms(&s, under, 1, 1, 0.4, -0.7, surface, true, false), 0);
        const vector across = cross(under[1], under[2]);
        const vector natural = (1.0 / std::sqrt(dot(across, across))) * across;
        for (const int kind : {0, 1, 2}) {
            SCOPED_TRACE(std::string("sense ") + sense + ", kind " + std::to_string(kind));
            vector out[3];
            vector point = null_vector;
            int status = -1;
            eval_offset_degenerate(&point, &status, out, 1, 1, 0.4, -0.7, surface, d, true, kind, tol);
            ASSERT_EQ(status, 0);
            expect_near(point, under[0] + d * natural, 1e-12, "point");
            expect_near(out[0], point, 0.0, "entry 0");
            expect_near(out[1], under[1], 1e-6, "forward difference in u");
            expect_near(out[2], under[2], 1e-6, "forward difference in v");
        }
    }
}

TEST_F(Evaluation, OffsetChainsBeyondTheDepthLimitFail)
{
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    node* chain = sphere;
    for (int i = 0; i < QSU_geometry_depth_limit + 2; ++i)
        chain = as_node(GDS_create_offset_surf(chain, 0.01, '+', DS_temporary));
    svec s{};
    vector d[3];
    EXPECT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 0.1, 0.1, chain, true, false), 1);

    // An offset of itself, looped by hand.
    auto* looped = GDS_create_offset_surf(sphere, 0.1, '+', DS_temporary);
    looped->surface = as_node(looped);
    EXPECT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 0.1, 0.1, as_node(looped), true, false), 1);

    // A short chain still evaluates: the radius grows by each link.
    node* short_chain = sphere;
    for (int i = 0; i < 2; ++i) short_chain = as_node(GDS_create_offset_surf(short_chain, 0.1, '+', DS_temporary));
    ASSERT_EQ(QSU_svec_at_parms(&s, nullptr, 0, 0, 0.0, 0.0, short_chain, false, false), 0);
    EXPECT_NEAR(s.pvec.x, 1.2, 1e-12);
}

TEST_F(Evaluation, AChainOfOffsetsIsOneOffsetOfTheSurfaceAtItsBottom)
{
    // Each link of a chain once asked the link below for one order of
    // derivatives more than it gave: under two or more links the mixed
    // derivative was lost, and a face on the chain could not be classed.
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    node* chain = sphere;
    for (int i = 0; i < 3; ++i) chain = as_node(GDS_create_offset_surf(chain, 0.1, '+', DS_temporary));
    node* single = as_node(GDS_create_offset_surf(sphere, 0.3, '+', DS_temporary));
    svec a{}, b{};
    vector da[4], db[4];
    ASSERT_EQ(QSU_svec_at_parms(&a, da, 1, 1, 0.3, 0.2, chain, false, false), 0);
    ASSERT_EQ(QSU_svec_at_parms(&b, db, 1, 1, 0.3, 0.2, single, false, false), 0);
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(da[k].x, db[k].x, 1e-12);
        EXPECT_NEAR(da[k].y, db[k].y, 1e-12);
        EXPECT_NEAR(da[k].z, db[k].z, 1e-12);
    }
    // A point of the chain is found at its parameters.
    svec at{};
    QCU_set_svec(&at, chain, a.pvec, NULL_DOUBLE, NULL_DOUBLE);
    ASSERT_EQ(QSU_parameterise_svec(&at), 0);
    EXPECT_NEAR(at.u, 0.3, 1e-9);
    EXPECT_NEAR(at.v, 0.2, 1e-9);
}

TEST_F(Evaluation, OffsetsOfSweptAndSpunCirclesAreTheLargerSurfaces)
{
    const vector o{1, 2, 3};
    node* circle = as_node(GDS_create_circle(o, Z, 2.0, DS_temporary, X));
    node* swept = as_node(GDS_create_swept_surf(circle, 2.0 * Z, '+', DS_temporary));
    // S_u x S_v points outwards for a circle turning about +z swept along +z.
    for (const double d : {0.5, -0.5}) {
        node* offset = as_node(GDS_create_offset_surf(swept, d, '+', DS_temporary));
        node* cylinder = as_node(GDS_create_cylinder(o, Z, 2.0 + d, '+', DS_temporary, X));
        vector a[10], b[10];
        svec s{};
        ASSERT_EQ(offset_entries(a, 3, 0.8, 0.25, offset), 0);
        ASSERT_EQ(QSU_svec_at_parms(&s, b, 2, 2, 0.8, 0.5, cylinder, true, false), 0);
        expect_near(a[0], b[0], 1e-12, "point");
        expect_near(a[1], b[1], 1e-12, "D(1,0)");
        expect_near(a[2], b[2], 1e-12, "D(2,0)");
        expect_near(a[place(3, 0, 1)], 2.0 * Z, 1e-12, "D(0,1) is the sweep");
        expect_near(a[place(3, 3, 0)], (2.0 + d) * vector{std::sin(0.8), -std::cos(0.8), 0}, 1e-12, "D(3,0)");
    }

    // A spun circle whose profile runs anticlockwise from x towards the
    // axis: its S_u x S_v points into the tube, so the offset by d is the
    // torus of minor radius 1.5 - d.
    const vector base{0, 0, 0};
    node* profile = as_node(GDS_create_circle(base + 5.0 * X, cross(X, Z), 1.5, DS_temporary, X));
    for (const bool planar : {true, false}) {
        node* spun = as_node(GDS_create_spun_surf(profile, base, Z, NULL_DOUBLE, NULL_DOUBLE,
                                                  planar ? X : null_vector, '+', DS_temporary));
        ASSERT_NE(spun, nullptr);
        for (const double d : {0.5, -0.5}) {
            SCOPED_TRACE(std::string(planar ? "planar" : "general") + (d > 0 ? " outwards" : " inwards"));
            node* offset = as_node(GDS_create_offset_surf(spun, d, '+', DS_temporary));
            node* torus = as_node(GDS_create_torus(base, Z, 5.0, 1.5 - d, '+', DS_temporary, X));
            vector a[10], b[6];
            svec s{};
            const double t = 0.9, turn = 2.2;
            ASSERT_EQ(offset_entries(a, 3, t, turn, offset), 0);
            ASSERT_EQ(QSU_svec_at_parms(&s, b, 2, 2, turn, t, torus, true, false), 0);
            for (int i = 0; i <= 2; ++i)
                for (int j = 0; i + j <= 2; ++j)
                    expect_near(a[place(3, i, j)], b[place(2, j, i)], 1e-11,
                                "(" + std::to_string(i) + "," + std::to_string(j) + ")");
            // v = 2 pi + delta is v = delta.
            vector wrapped[1], plain[1];
            ASSERT_EQ(offset_entries(wrapped, 0, t, two_pi + 0.3, offset), 0);
            ASSERT_EQ(offset_entries(plain, 0, t, 0.3, offset), 0);
            expect_near(wrapped[0], plain[0], 1e-12, "wrapped v");
        }
    }
}

TEST_F(Evaluation, SpunOffsetHandsBackAProfilePointOnTheAxis)
{
    // A circle centred on the axis: at u = pi/2 the profile point is on it.
    node* profile = as_node(GDS_create_circle({0, 0, 0}, cross(X, Z), 1.0, DS_temporary, X));
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, null_vector, '+',
                                              DS_temporary));
    ASSERT_NE(spun, nullptr);
    vector point = null_vector;
    bool handled = true;
    int status = 9;
    eval_offset_spun(&point, &handled, &status, nullptr, 0, 0, pi / 2, 0.4, reinterpret_cast<SPUN_SURF_s*>(spun),
                     0.5, false, 1e-8);
    EXPECT_FALSE(handled);
    handled = true;
    eval_offset_spun(&point, &handled, &status, nullptr, 0, 0, 0.3, 0.4, reinterpret_cast<SPUN_SURF_s*>(spun), 0.5,
                     false, 1e-8);
    EXPECT_TRUE(handled);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(std::sqrt(dot(point, point)), 0.5, 1e-12) << "the offset of the unit sphere, into it";
}

// ---------------------------------------------------------------- offset parameter spaces

TEST_F(Evaluation, OffsetOfASpunLineMeetingTheAxis)
{
    // The cone of a line through the origin at 30 degrees to the axis,
    // starting at the apex (start_param 0). Its normal S_u x S_v points
    // away from the axis for this turn, so a positive offset is outwards.
    const double half = pi / 6;
    const vector direction{std::sin(half), 0, std::cos(half)};
    node* line = as_node(GDS_create_line({0, 0, 0}, direction, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    vector su[3];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, su, 1, 1, 1.0, 0.0, spun, true, false), 0);
    const double outward = dot(cross(su[1], su[2]), X) > 0 ? 1.0 : -1.0;

    const double c = std::cos(half);
    struct line_case {
        const char* name;
        double offset;
        int start_class;
        double low;
    };
    const double d = 0.2;
    const line_case cases[] = {
        {"outwards: bounded at the old apex", outward * d, QSU_bounded, 0.0},
        {"inwards: apex moved by c d / sqrt(1 - c^2)", -outward * d, QSU_degenerate, c * d / std::sqrt(1 - c * c)},
        {"no offset keeps the apex", 0.0, QSU_degenerate, 0.0},
    };
    for (const line_case& k : cases) {
        SCOPED_TRACE(k.name);
        node* offset = as_node(GDS_create_offset_surf(spun, k.offset, '+', DS_temporary));
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, offset);
        EXPECT_EQ(space.u_start, k.start_class);
        EXPECT_EQ(space.u_end, QSU_unbounded);
        EXPECT_NEAR(space.u.low, k.low, 1e-12);
        EXPECT_EQ(space.v_start, QSU_periodic);
    }
}

TEST_F(Evaluation, OffsetOfATorusLikeSpunCircleCopiesItsClasses)
{
    // Centred on the axis: the spun surface is a sphere, its u ends the poles.
    node* profile = as_node(GDS_create_circle({0, 0, 0}, cross(X, Z), 1.0, DS_temporary, X));
    node* spun =
        as_node(GDS_create_spun_surf(profile, {0, 0, 0}, Z, -pi / 2, pi / 2, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    QSU_p_space_class own{}, offset_space{};
    ASSERT_EQ(raised_by([&] { QSU_classify_p_space(&own, spun); }), "");
    node* offset = as_node(GDS_create_offset_surf(spun, 0.3, '+', DS_temporary));
    QSU_classify_p_space(&offset_space, offset);
    EXPECT_EQ(offset_space.u_start, own.u_start);
    EXPECT_EQ(offset_space.u_end, own.u_end);
    EXPECT_DOUBLE_EQ(offset_space.u.low, own.u.low);
    EXPECT_DOUBLE_EQ(offset_space.u.high, own.u.high);
}

TEST_F(Evaluation, OffsetWhoseBoundaryLinesMeetIsClosed)
{
    // A B-surface half cylinder bent round to close: its u ends meet, so the
    // offset's u letters become 'C' and read as bounded but closed.
    const double w = std::sqrt(0.5);
    // A full circle as a rational degree-2 curve of 9 points, swept in v.
    const vector ring[9] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0},
                            {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    std::vector<double> vertices;
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 2; ++j) {
            const double weight = i % 2 == 1 ? w : 1.0;
            const vector p = ring[i] + double(j) * Z;
            vertices.insert(vertices.end(), {p.x * weight, p.y * weight, p.z * weight, weight});
        }
    const double u_knots[5] = {0, 1, 2, 3, 4};
    const int u_mults[5] = {3, 2, 2, 2, 3};
    const double v_knots[2] = {0, 1};
    const int v_mults[2] = {2, 2};
    node* tube = as_node(GDS_create_b_surface_of_data(2, 1, 9, 2, vertices.data(), 5, 2, u_knots, v_knots, u_mults,
                                                     v_mults, false, false, false, false, true, 4, '+',
                                                     DS_temporary));
    node* offset = as_node(GDS_create_offset_surf(tube, 0.25, '+', DS_temporary));
    QSU_p_space_info info{};
    QSU_p_space_data(&info, offset);
    EXPECT_EQ(reinterpret_cast<OFFSET_SURF_s*>(offset)->u_start, 'C');
    EXPECT_EQ(info.u_start, QSU_bounded);
    EXPECT_TRUE(info.u_closed);
    EXPECT_FALSE(info.v_closed);
}

TEST_F(Evaluation, ExtendedRangesOfAnalyticKindsAndUnextendedBSurfaces)
{
    const node* kinds[] = {
        as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X)),
        as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X)),
        as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, X)),
        as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X)),
        as_node(GDS_create_torus({0, 0, 0}, Z, 3.0, 1.0, '+', DS_temporary, X)),
        as_node(GDS_create_torus({0, 0, 0}, Z, 1.0, 3.0, '+', DS_temporary, X)),
    };
    for (const node* k : kinds) {
        QSU_p_space_class natural{};
        QSU_classify_p_space(&natural, const_cast<node*>(k));
        interval u{}, v{};
        QSU_extended_p_range(&u, &v, const_cast<node*>(k));
        EXPECT_EQ(u.low, natural.u.low);
        EXPECT_EQ(u.high, natural.u.high);
        EXPECT_EQ(v.low, natural.v.low);
        EXPECT_EQ(v.high, natural.v.high);
    }
    auto* patch = reinterpret_cast<B_SURFACE_s*>(sphere_patch(1.0, '+'));
    EXPECT_FALSE(QSU_b_surface_intervals(patch));
    const SURFACE_DATA_s* data = patch->data;
    EXPECT_EQ(data->extended_uint.low, data->uint.low);
    EXPECT_EQ(data->extended_vint.high, data->vint.high);
    EXPECT_EQ(data->original_uint.high, data->uint.high);
}

// ---------------------------------------------------------------- offset parameterisation

TEST_F(Evaluation, OffsetConePointOnTheAxisIsParameterisedOnlyAtItsApex)
{
    const double half = pi / 6;
    node* line = as_node(GDS_create_line({0, 0, 0}, {std::sin(half), 0, std::cos(half)}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    ASSERT_NE(spun, nullptr);
    // This cone's normal points towards the axis: a positive offset moves
    // the apex up the axis.
    node* offset = as_node(GDS_create_offset_surf(spun, 0.2, '+', DS_temporary));
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, offset);
    ASSERT_EQ(space.u_start, QSU_degenerate);
    svec apex{};
    ASSERT_EQ(QSU_svec_at_parms(&apex, nullptr, 0, 0, space.u.low, 0.0, offset, false, false), 0);
    EXPECT_NEAR(std::hypot(apex.pvec.x, apex.pvec.y), 0.0, 1e-12) << "the moved apex is on the axis";

    svec on_apex{offset, apex.pvec, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&on_apex), 0);
    EXPECT_DOUBLE_EQ(on_apex.u, space.u.low);

    svec elsewhere{offset, {0, 0, 3}, NULL_DOUBLE, NULL_DOUBLE};
    EXPECT_EQ(QSU_parameterise_svec(&elsewhere), 2);
    EXPECT_EQ(elsewhere.u, NULL_DOUBLE);
}

TEST_F(Evaluation, OffsetPointIsParameterisedByRelaxingOntoItsSurface)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(plane, 0.5, '+', DS_temporary));
    svec s{offset, {1, 2, 0.5}, NULL_DOUBLE, NULL_DOUBLE};
    int result = -1;
    const std::string raised = raised_by([&] { result = QSU_parameterise_svec_near(&s, 1.1, 1.9); });
    ASSERT_FALSE(!raised.empty() && raised.rfind("class ", 0) != 0) << "the call failed in " << raised;
    ASSERT_EQ(raised, "");
    EXPECT_EQ(result, 0);
    EXPECT_NEAR(s.u, 1.0, 1e-9);
    EXPECT_NEAR(s.v, 2.0, 1e-9);
}

TEST_F(Evaluation, InwardOffsetOfASpunProfileIsTrimmedWhereItMeetsTheAxis)
{
    // Profile: the circle of radius 3 about (1, 0, 0) in the plane of x and
    // the axis z, P(t) = (1 + 3 cos t, 0, 3 sin t). Offset by 1 its points
    // reach the axis where 1 + (3 - 1) cos t = 0, at t = 2π/3 and 4π/3.
    node* circle = as_node(GDS_create_circle({1, 0, 0}, cross(X, Z), 3.0, DS_temporary, X));
    ASSERT_NE(circle, nullptr);
    double end = 1.5;
    ASSERT_TRUE(trim_offset_spun(&end, circle, {0, 0, 0}, Z, X, 1.0, 0));
    EXPECT_NEAR(end, 2.0 * pi / 3.0, 1e-9);

    end = 4.5;
    ASSERT_TRUE(trim_offset_spun(&end, circle, {0, 0, 0}, Z, X, 1.0, 1));
    EXPECT_NEAR(end, 4.0 * pi / 3.0, 1e-9);

    // A profile far from the axis never reaches it: no trim, the end kept.
    node* far = as_node(GDS_create_circle({5, 0, 0}, cross(X, Z), 1.0, DS_temporary, X));
    end = 1.0;
    EXPECT_FALSE(trim_offset_spun(&end, far, {0, 0, 0}, Z, X, 0.5, 0));
    EXPECT_EQ(end, 1.0);

    // Without a profile plane there is nothing to solve: a warning, no trim.
    report_capture reports;
    end = 1.5;
    EXPECT_FALSE(trim_offset_spun(&end, circle, {0, 0, 0}, Z, null_vector, 1.0, 0));
    EXPECT_EQ(end, 1.5);
}

// Puts the session precision back however a test that changes it ends.
struct generated_surface_precision_restore {
    double value;
    ~generated_surface_precision_restore() { RES_set_session_precision(value); }
};

TEST_F(Evaluation, OffsetWorkWithoutTheSessionPrecisionIsRefused)
{
    // Offsets are evaluated and their ends decided at the session linear
    // precision. When the thread cannot be set to it, an evaluation fails
    // (null point, status 1) and no end is worked out: the letters follow
    // the underlying classes, a spun surface's stay bounded.
    const double session = RES_session_linear();
    const generated_surface_precision_restore restore{session};
    const double half = pi / 6;
    const auto make_cone = [&] {
        return as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, std::sin(half), std::cos(half), '+', DS_temporary, X));
    };
    const auto make_spun_line = [&] {
        node* line = as_node(GDS_create_line({0, 0, 0}, {std::sin(half), 0, std::cos(half)}, DS_temporary));
        return as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    };
    node* plane = as_node(GDS_create_plane({1, 2, 3}, Z, DS_temporary, X));

    struct precision_case {
        const char* name;
        double session;
        int plane_status;
        int cone_v_start;
        int spun_u_end;
    };
    const precision_case cases[] = {
        {"session precision", session, 0, QSU_bounded, QSU_unbounded},
        {"refused precision", 0.0, 1, QSU_degenerate, QSU_bounded},
    };
    for (const precision_case& k : cases) {
        SCOPED_TRACE(k.name);
        RES_set_session_precision(k.session);
        report_capture reports;
        vector point{7, 7, 7};
        int status = -1;
        QSU__evaluate_offset(&point, &status, nullptr, -1, -1, 0.3, 0.4, plane, 0.5, false);
        EXPECT_EQ(status, k.plane_status);
        if (k.plane_status == 0)
            expect_near(point, {1.3, 2.4, 3.5}, 1e-12, "point");
        else
            EXPECT_TRUE(vector_is_null(point));

        QSU_p_space_class cone_space{}, spun_space{};
        QSU_classify_p_space(&cone_space, as_node(GDS_create_offset_surf(make_cone(), 0.2, '+', DS_temporary)));
        EXPECT_EQ(cone_space.v_start, k.cone_v_start);
        EXPECT_EQ(cone_space.v_end, QSU_unbounded);
        // The extended classification re-decides the ends only at the
        // session precision too.
        QSU_p_space_class cone_extended{};
        QSU_classify_extended_p_space(&cone_extended,
                                      as_node(GDS_create_offset_surf(make_cone(), 0.2, '+', DS_temporary)));
        EXPECT_EQ(cone_extended.v_start, k.cone_v_start);
        QSU_classify_p_space(&spun_space, as_node(GDS_create_offset_surf(make_spun_line(), 0.2, '+', DS_temporary)));
        EXPECT_EQ(spun_space.u_end, k.spun_u_end);
        EXPECT_EQ(spun_space.v_start, QSU_periodic);
        for (const captured_report& r : reports.all())
            EXPECT_NE(r.format, "Failed to evaluate on boundary of offset.");
    }
}

TEST_F(Evaluation, OffsetEndsFirstAskedWithoutTheSessionPrecisionAreWorkedOutWhenItReturns)
{
    // The same offsets classified first while the session precision is
    // refused and then again once it can be set: the second answer is the
    // worked-out one, not the refused answer kept in the node.
    const double session = RES_session_linear();
    const generated_surface_precision_restore restore{session};
    const double half = pi / 6;
    node* cone = as_node(GDS_create_cone({0, 0, 0}, Z, 1.0, std::sin(half), std::cos(half), '+', DS_temporary, X));
    node* line = as_node(GDS_create_line({0, 0, 0}, {std::sin(half), 0, std::cos(half)}, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(line, {0, 0, 0}, Z, 0.0, NULL_DOUBLE, X, '+', DS_temporary));
    node* cone_offset = as_node(GDS_create_offset_surf(cone, 0.2, '+', DS_temporary));
    node* spun_offset = as_node(GDS_create_offset_surf(spun, 0.2, '+', DS_temporary));

    struct precision_case {
        const char* name;
        double session;
        int cone_v_start;
        int spun_u_end;
    };
    const precision_case cases[] = {
        {"refused precision", 0.0, QSU_degenerate, QSU_bounded},
        {"session precision again", session, QSU_bounded, QSU_unbounded},
        {"refused once worked out", 0.0, QSU_bounded, QSU_unbounded},
    };
    for (const precision_case& k : cases) {
        SCOPED_TRACE(k.name);
        RES_set_session_precision(k.session);
        report_capture reports;
        QSU_p_space_class cone_space{}, spun_space{};
        QSU_classify_p_space(&cone_space, cone_offset);
        EXPECT_EQ(cone_space.v_start, k.cone_v_start);
        EXPECT_EQ(cone_space.v_end, QSU_unbounded);
        QSU_classify_p_space(&spun_space, spun_offset);
        EXPECT_EQ(spun_space.u_end, k.spun_u_end);
        EXPECT_EQ(spun_space.v_start, QSU_periodic);
    }
}

TEST_F(Evaluation, OffsetClosureWithoutTheSessionPrecisionIsTheClassificationsAnswer)
{
    // An offset cylinder classified while the session precision is refused
    // keeps its underlying classes (u periodic) for that answer only; the
    // closure read with it must be that answer's, not the letter put back
    // for the next classification.
    const double session = RES_session_linear();
    const generated_surface_precision_restore restore{session};
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1.0, '+', DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(cylinder, 0.5, '+', DS_temporary));
    for (const double precision : {0.0, session}) {
        SCOPED_TRACE(precision);
        RES_set_session_precision(precision);
        report_capture reports;
        QSU_p_space_info info{};
        QSU_p_space_data(&info, offset);
        EXPECT_EQ(info.u_start, QSU_periodic);
        EXPECT_TRUE(info.u_closed);
        EXPECT_FALSE(info.v_closed);
    }
}
