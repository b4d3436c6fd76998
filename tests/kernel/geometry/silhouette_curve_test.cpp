// Silhouette curves: the closed form on spun surfaces (the point where the
// profile's circle meets the line of sight at right angles, its first
// derivative against central differences) and the pipe form on cylinders
// and tori (tangent points of the spine's normal circle, terminators),
// with the statuses of bad parameters and of eyes that see no outline.
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <string>

namespace {

struct evaluated {
    int status;
    vector point;
    vector tangent;
    double t;
};

class Silhouette : public DerivedGeometry {
protected:
    static evaluated evaluate(node* curve, double t, int n = 1)
    {
        cvec c{};
        vector d[3] = {null_vector, null_vector, null_vector};
        const int status = QCU_cvec_at_parm(&c, d, n, t, curve);
        return {status, status < 3 ? c.pvec : d[0], d[1], status < 3 ? c.t : NULL_DOUBLE};
    }

    // A silhouette with plain boundary limits at the profile (or spine)
    // parameters low and high.
    static node* silhouette(node* surface, bool from_infinity, vector eye, char root, double low, double high)
    {
        hvec a = GDS_bare_hvec(origin), b = GDS_bare_hvec(origin);
        a.u[0] = low;
        b.u[0] = high;
        return as_node(GDS_create_silhouette(surface, {from_infinity, eye}, root, 'B', &a, 'B', &b, DS_temporary));
    }

    static node* unlimited(node* surface, bool from_infinity, vector eye, char root)
    {
        return as_node(GDS_create_silhouette(surface, {from_infinity, eye}, root, '_', nullptr, '_', nullptr,
                                             DS_temporary));
    }

    // The spun surface of the profile about the z axis.
    static node* spun(node* profile)
    {
        return as_node(GDS_create_spun_surf(profile, origin, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+', DS_temporary));
    }

    // A circle of radius 1 centred 3 from the z axis in the xz plane.
    static node* circle_profile() { return circle({3, 0, 0}, {0, -1, 0}, 1.0, X); }

    // The normal of the surface at p meets the line of sight at right angles.
    static double sight_cosine(node* surface, vector p, bool from_infinity, vector eye)
    {
        double value = 0.0;
        vector gradient{};
        EXPECT_GE(QSU_function(&value, &gradient, nullptr, surface, p, 1, NULL_DOUBLE), 1);
        const vector sight = MAT_normalise(from_infinity ? eye : p - eye);
        return dot(MAT_normalise(gradient), sight);
    }
};

void expect_point(vector got, vector want, double tol, const std::string& what)
{
    EXPECT_LE(gap(got, want), tol) << what << ": got (" << got.x << ", " << got.y << ", " << got.z << ") want ("
                                   << want.x << ", " << want.y << ", " << want.z << ")";
}

}  // namespace

TEST_F(Silhouette, SpunLineProfileGivesTheTangentPointsOfItsCircle)
{
    node* surface = spun(line({2, 0, 0}, Z));
    struct view_case {
        const char* name;
        bool from_infinity;
        vector eye;
        vector plus, minus;  // the points at profile parameter 1 for roots '+' and '-'
    };
    const view_case cases[] = {
        {"from infinity along x: 2 from the axis along A x E", true, X, {0, 2, 1}, {0, -2, 1}},
        {"from the eye (4, 0, 0): 1 towards the eye, sqrt 3 across", false, {4, 0, 0}, {1, -std::sqrt(3.0), 1},
         {1, std::sqrt(3.0), 1}},
    };
    for (const view_case& c : cases) {
        for (char root : {'+', '-'}) {
            node* curve = silhouette(surface, c.from_infinity, c.eye, root, -5, 5);
            const evaluated e = evaluate(curve, 1.0);
            EXPECT_EQ(e.status, 0) << c.name;
            expect_point(e.point, root == '+' ? c.plus : c.minus, 1e-9, std::string(c.name) + " root " + root);
            EXPECT_NEAR(sight_cosine(surface, e.point, c.from_infinity, c.eye), 0.0, 1e-9) << c.name;
            expect_point(e.tangent, Z, 1e-9, std::string(c.name) + " tangent");
            EXPECT_EQ(e.t, 1.0) << c.name;
        }
    }
}

TEST_F(Silhouette, SpunCircleProfileTangentMatchesCentralDifferences)
{
    node* surface = spun(circle_profile());
    struct view_case {
        const char* name;
        bool from_infinity;
        vector eye;
    };
    const view_case cases[] = {{"from infinity", true, MAT_normalise({1, 0.3, 0})},
                               {"from an eye", false, {20, 3, 1}}};
    const double h = 1e-5;
    for (const view_case& c : cases) {
        for (char root : {'+', '-'}) {
            node* curve = silhouette(surface, c.from_infinity, c.eye, root, 0.1, 1.4);
            for (double w : {0.3, 0.7, 1.1}) {
                const evaluated e = evaluate(curve, w);
                ASSERT_EQ(e.status, 0) << c.name << " at " << w;
                EXPECT_NEAR(sight_cosine(surface, e.point, c.from_infinity, c.eye), 0.0, 1e-8) << c.name;
                const vector ahead = evaluate(curve, w + h, 0).point, behind = evaluate(curve, w - h, 0).point;
                const vector difference = (1.0 / (2 * h)) * (ahead - behind);
                expect_point(e.tangent, difference, 1e-6, std::string(c.name) + " root " + root + " at w " +
                                                             std::to_string(w));
            }
        }
    }
}

TEST_F(Silhouette, SpunParametersAreBroughtIntoTheLimitsByWholePeriods)
{
    node* surface = spun(circle_profile());
    const double far = two_pi * 100;
    node* near_curve = silhouette(surface, true, X, '+', 0.5, 1.0);
    // Limits a hundred periods away from the profile's own range: brought
    // there by whole periods at once.
    node* far_curve = silhouette(surface, true, X, '+', far + 0.5, far + 1.0);
    const evaluated near_point = evaluate(near_curve, 0.7);
    const evaluated far_point = evaluate(far_curve, 0.7);
    const evaluated next_period = evaluate(near_curve, 0.7 + two_pi);
    ASSERT_EQ(near_point.status, 0);
    EXPECT_EQ(far_point.status, 0);
    EXPECT_EQ(next_period.status, 0);
    expect_point(far_point.point, near_point.point, 1e-5, "limits far away");
    expect_point(next_period.point, near_point.point, 1e-9, "one period beyond the range");
}

TEST_F(Silhouette, SpunStatusesOfBadRequests)
{
    node* surface = spun(line({2, 0, 0}, Z));
    node* curve = silhouette(surface, true, X, '+', -5, 5);
    {
        const evaluated e = evaluate(curve, 5 + 1e-6);
        EXPECT_EQ(e.status, 3) << "beyond the limits by more than the angular precision";
    }
    {
        report_capture capture;
        const evaluated e = evaluate(curve, 1.0, 2);
        EXPECT_EQ(e.status, 1) << "two derivatives asked: point only";
        expect_point(e.point, {0, 2, 1}, 1e-9, "the point is still given");
        EXPECT_TRUE(reported(capture, "downgrading success to cvec only"));
    }
    {
        // Seen along the axis, a slanted profile has no outline: the root
        // is imaginary and the evaluation fails with no point.
        node* cone_like = spun(line({2, 0, 0}, {1, 0, 1}));
        node* along_axis = silhouette(cone_like, true, Z, '+', -5, 5);
        report_capture capture;
        const evaluated e = evaluate(along_axis, 1.0);
        EXPECT_EQ(e.status, 4);
        EXPECT_TRUE(reported(capture, "r**2 is negative ($f) - silhouette limits must be incorrect"));
    }
}

TEST_F(Silhouette, CylinderOutlineFromInfinityAndFromAnEye)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, X));
    const double y = std::sqrt(3.36);
    struct view_case {
        const char* name;
        bool from_infinity;
        vector eye;
        vector plus, minus;  // at spine height 1.5
    };
    const view_case cases[] = {{"from infinity along x", true, X, {0, 2, 1.5}, {0, -2, 1.5}},
                               {"from the eye (5, 0, 0)", false, {5, 0, 0}, {0.8, -y, 1.5}, {0.8, y, 1.5}}};
    for (const view_case& c : cases) {
        for (char root : {'+', '-'}) {
            const evaluated e = evaluate(unlimited(cylinder, c.from_infinity, c.eye, root), 1.5);
            EXPECT_EQ(e.status, 0) << c.name;
            expect_point(e.point, root == '+' ? c.plus : c.minus, 1e-9, std::string(c.name) + " root " + root);
            expect_point(e.tangent, Z, 1e-9, std::string(c.name) + ": the spine's derivative");
        }
    }
}

TEST_F(Silhouette, TorusSpineAngleIsBroughtIntoOneTurn)
{
    node* torus = as_node(GDS_create_torus(origin, Z, 5.0, 1.0, '+', DS_temporary, X));
    const evaluated e = evaluate(unlimited(torus, true, Z, '+'), two_pi + 1.0);
    EXPECT_EQ(e.status, 0);
    EXPECT_NEAR(e.t, 1.0, 1e-12) << "the spine angle used is the parameter without an end limit";
    const vector spine{5 * std::cos(1.0), 5 * std::sin(1.0), 0};
    EXPECT_NEAR(gap(e.point, spine), 1.0, 1e-9) << "on the spine's normal circle";
    EXPECT_NEAR(std::hypot(e.point.x, e.point.y), 6.0, 1e-9) << "seen along the axis: the outer rim";
}

TEST_F(Silhouette, TerminatorGivesItsStoredPointAndTangent)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, X));
    hvec start[2] = {GDS_bare_hvec({0, 2, 0}), GDS_bare_hvec(origin)};
    start[0].tangent = {0.6, 0, 0.8};
    hvec end = GDS_bare_hvec({0, 2, 4});
    end.u[0] = 4;
    node* curve = as_node(GDS_create_silhouette(cylinder, {true, X}, '-', 'T', start, 'B', &end, DS_temporary));
    const evaluated at_start = evaluate(curve, 0.0);
    EXPECT_EQ(at_start.status, 0);
    expect_point(at_start.point, {0, 2, 0}, 0, "the terminator's point, not the computed (0, -2, 0)");
    expect_point(at_start.tangent, {0.6, 0, 0.8}, 0, "the terminator's tangent");
    const evaluated inside = evaluate(curve, 2.0);
    expect_point(inside.point, {0, -2, 2}, 1e-9, "away from the terminator the computed point");
}

TEST_F(Silhouette, EyeInsideThePipeOrOnItsSpineHasNoOutline)
{
    node* cylinder = as_node(GDS_create_cylinder(origin, Z, 2.0, '+', DS_temporary, X));
    const struct {
        const char* name;
        vector eye;
    } cases[] = {{"inside the pipe", {1, 0, 0}}, {"on the spine", {0, 0, 3}}};
    for (const auto& c : cases) {
        const evaluated e = evaluate(unlimited(cylinder, false, c.eye, '+'), 1.0);
        EXPECT_EQ(e.status, 4) << c.name;
    }
    cvec c{};
    c.t = 7.0;
    EXPECT_EQ(QCU_cvec_at_parm(&c, nullptr, 0, 1.0, unlimited(cylinder, false, {1, 0, 0}, '+')), 4);
    EXPECT_EQ(c.t, 7.0) << "a failed point leaves the cvec as it was";
}

// A damaged silhouette whose limit holds no hvec: its parameter space is
// its profile's own and any point of it is found without reading past the
// limit.
TEST_F(Silhouette, ALimitHoldingNoHvecBoundsNothing)
{
    node* surface = spun(circle_profile());
    QCU_p_space_class profile_space{};
    QCU_classify_p_space(&profile_space, circle_profile());
    for (bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "start" : "end");
        auto* damaged = reinterpret_cast<SILHOUETTE_s*>(silhouette(surface, true, X, '+', 0.5, 1.0));
        auto* empty = reinterpret_cast<LIMIT_s*>(DS_alloc_node(LIMIT_nt, 0, DS_temporary, nullptr));
        empty->type = 'B';
        (at_start ? damaged->start : damaged->end) = empty;
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, as_node(damaged));
        EXPECT_DOUBLE_EQ(space.range.low, profile_space.range.low);
        EXPECT_DOUBLE_EQ(space.range.high, profile_space.range.high);
        if (at_start) {
            cvec any{};
            QCU_any_cvec(&any, as_node(damaged));
            EXPECT_NE(any.t, 0.5) << "not read from the limit";
        }
    }
}

// An eye on the line of a cone's profile sees every profile point along its
// tangent (V parallel to P'), but the tangent leans on the axis: that is no
// degenerate view, and the outline through the eye's own generator is the
// profile itself, not the terminator limit's point.
TEST_F(Silhouette, AnEyeOnTheLineOfALeaningProfileStillSeesItsGenerator)
{
    const vector lean = MAT_normalise({1, 0, 1});
    node* surface = spun(line({2, 0, 0}, lean));
    // A terminator limit holds two hvecs.
    hvec start[2] = {GDS_bare_hvec(2.0 * X - lean), GDS_bare_hvec(origin)};
    hvec end = GDS_bare_hvec(2.0 * X + lean);
    start[0].u[0] = -1;
    end.u[0] = 1;
    const vector eye = 2.0 * X + 5.0 * lean;
    node* curve = as_node(GDS_create_silhouette(surface, {false, eye}, '+', 'T', start, 'B', &end, DS_temporary));
    const evaluated e = evaluate(curve, 0.5, 0);
    EXPECT_EQ(e.status, 0);
    // The two outlines meet there (a double root): its square root carries
    // the rounding of B, about the square root of the machine precision.
    expect_point(e.point, 2.0 * X + 0.5 * lean, 1e-6, "the profile point, not the terminator's");
}
