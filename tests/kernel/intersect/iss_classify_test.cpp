// Classification of points common to two surfaces, and the conic analysis
// behind it.
#include "kernel/data/ds.h"
#include "tests/kernel/intersect/iss_fixture.h"

namespace {

// Checks the class returned for a point common to two surfaces, first through the outer call and
// then one layer down. The first tests take one svec per surface at a chosen point and compare the
// class, watching for raised errors and captured reports as well. The second fixture supplies what
// the analysis needs: a frame pushed on the stack, which names the caller, and a supp record whose
// terminator list may be filled. Surfaces, svecs and record keep one order, since some classes
// tell the first surface from the second.
class PointClassification : public IntersectorFrame {
protected:
    // A cone about z with its apex at `apex` and half angle 45 degrees.
    static node* cone(vector apex, vector axis = z_dir)
    {
        // Sine and cosine of 45 degrees are both the square root of 0.5. The circle of radius 1
        // sits at apex + axis, so the cone's apex falls on `apex` only when `axis` has unit
        // length.
        const double h = std::sqrt(0.5);
        return n(GDS_create_cone(apex + axis, axis, 1.0, h, h, '+', DS_temporary, null_vector));
    }

    static int classify(node* s1, node* s2, vector p)
    {
        const svec a = at(s1, p), b = at(s2, p);
        return ISS_classify_pvec(&a, &b);
    }
};

struct classify_case {
    const char* name;
    int expected;
};

TEST_F(PointClassification, ClassesOfAnalyticPairs)
{
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    struct row {
        const char* name;
        node* s1;
        node* s2;
        vector p;
        int expected;
    };
    // The points are chosen to lie on both surfaces. For {0.6, 0.8, 0.6}, 0.36 + 0.64 = 1 on
    // either cylinder and the normals differ. At {0, 1, 0} both normals are y; the two equations
    // together give x = z or x = -z, so two ellipses cross there.
    const row rows[] = {
        {"same plane twice", plane({0, 0, 0}, z_dir), plane({5, 1, 0}, z_dir), {1, 2, 0}, ISS_pvec_coincident},
        {"opposite planes", plane({0, 0, 0}, z_dir), plane({0, 0, 0}, -1.0 * z_dir), {0, 0, 0}, ISS_pvec_coincident},
        {"cone apex on first", cone({0, 0, 0}), plane({0, 0, 0}, x_dir), {0, 0, 0}, ISS_pvec_singular_1},
        {"cone apex on second", plane({0, 0, 0}, x_dir), cone({0, 0, 0}), {0, 0, 0}, ISS_pvec_singular_2},
        {"two apexes", cone({0, 0, 0}), cone({0, 0, 0}, x_dir), {0, 0, 0}, ISS_pvec_singular_both},
        {"plane along a ruling", plane({1, 0, 0}, x_dir), cyl_z, {1, 0, 3}, ISS_pvec_tangent_curve},
        {"spheres touching outside", sphere({0, 0, 0}, 1.0), sphere({2, 0, 0}, 1.0), {1, 0, 0}, ISS_pvec_isolated},
        {"crossing cylinders", cyl_z, cyl_x, {0, 1, 0}, ISS_pvec_crossing},
        {"ordinary point of cylinders", cyl_z, cyl_x, {0.6, 0.8, 0.6}, ISS_pvec_ordinary},
        {"plane through a sphere", plane({0, 0, 0.5}, z_dir), sphere({0, 0, 0}, 1.0), {std::sqrt(0.75), 0, 0.5},
         ISS_pvec_ordinary},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        int got = -1;
        ASSERT_EQ(raised_by([&] { got = classify(r.s1, r.s2, r.p); }), "");
        EXPECT_EQ(got, r.expected);
    }
}

TEST_F(PointClassification, OrdinaryPointTest)
{
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    struct row {
        vector p;
        bool ordinary;
    };
    for (const row& r : {row{{0.6, 0.8, 0.6}, true}, row{{0, 1, 0}, false}}) {
        svec a = at(cyl_z, r.p), b = at(cyl_x, r.p);
        // Starts at the wrong answer, so a row passes only if the call assigns the expected one.
        bool got = !r.ordinary;
        ASSERT_EQ(raised_by([&] { got = ISS_is_ordinary_point(&a, &b); }), "");
        EXPECT_EQ(got, r.ordinary);
    }
}

TEST_F(PointClassification, ApexJustOutsideResolutionIsNotSingular)
{
    // A point of the cone 10 linear resolutions from its apex on a plane
    // through the axis: not singular, the plane cuts two rulings crossing
    // at the apex, whose conic is not centred here.
    const double d = 10 * RES_linear();
    node* c = cone({0, 0, 0});
    node* p = plane({0, 0, 0}, y_dir);
    int got = -1;
    // At 45 degrees the radius equals the height, so {d, 0, d} lies on the cone, and y = 0 puts it
    // on the plane.
    ASSERT_EQ(raised_by([&] { got = classify(c, p, {d, 0, d}); }), "");
    EXPECT_NE(got, ISS_pvec_singular_1);
    EXPECT_NE(got, ISS_pvec_failure);
}

TEST_F(PointClassification, MuddledSvecsFailWithTheReport)
{
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    // Each svec lies on its own cylinder, but the two positions are the square root of 2 apart, so
    // they cannot stand for one common point.
    const svec a = at(cyl_z, {1, 0, 0});
    const svec b = at(cyl_x, {0, 1, 0});
    report_capture reports;
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = ISS_classify_pvec(&a, &b); }), "");
    EXPECT_EQ(got, ISS_pvec_failure);
    // The text is matched with its line break, its spacing and its unfilled $svec marks, so
    // rewording the message breaks this count.
    EXPECT_EQ(count_of(reports,
                       "Analysis failure: Muddled non-coincident svecs:\n                     svec1 $svec \n, svec2 $svec"),
              1);
}

TEST_F(PointClassification, SvecsAFewResolutionsApartAreStillOnePoint)
{
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    const svec a = at(cyl_z, {0.6, 0.8, 0.6});
    // Moved three resolutions along z: the positions differ by more than one linear resolution and
    // must still pass as one point, without a report.
    const svec b = at(cyl_x, {0.6, 0.8, 0.6 + 3 * RES_linear()});
    report_capture reports;
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = ISS_classify_pvec(&a, &b); }), "");
    EXPECT_EQ(got, ISS_pvec_ordinary);
    EXPECT_TRUE(reports.all().empty());
}

TEST_F(PointClassification, CallersSvecsAreLeftAlone)
{
    // The B-surface's svec has its parameters found by the analysis; the
    // caller's copy keeps them null.
    node* flat = b_surface();
    node* cut = plane({1, 0, 0}, x_dir);
    const svec a = at(flat, {1, 0.5, 1});
    const svec b = at(cut, {1, 0.5, 1});
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = ISS_classify_pvec(&a, &b); }), "");
    EXPECT_EQ(got, ISS_pvec_ordinary);
    EXPECT_EQ(a.u, NULL_DOUBLE);
    EXPECT_EQ(a.v, NULL_DOUBLE);
    EXPECT_EQ(a.surface, flat);
    EXPECT_EQ(b.u, NULL_DOUBLE);
}

TEST_F(PointClassification, PointNearACrossingWarns)
{
    // On one branch of the crossing cylinders, a few resolutions from the
    // crossing: ordinary, with the warning that a terminator is near.
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    const double s = 3 * RES_linear();
    // The sine and cosine of one s satisfy both cylinder equations, and x = z keeps the point on
    // one branch. It lies about 4.2 resolutions from {0, 1, 0}: 3 along x and 3 along z.
    const vector p{std::sin(s), std::cos(s), std::sin(s)};
    report_capture reports;
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = classify(cyl_z, cyl_x, p); }), "");
    EXPECT_EQ(got, ISS_pvec_ordinary);
    EXPECT_EQ(count_of(reports, "Given pvec is very near a terminator around $v"), 1);
}

// ------------------------------------------------------------------ conic analysis

class ConicAnalysis : public PointClassification {
protected:
    // Frames pushed by a test are cleared before the base fixture is torn down, also after a
    // failed ASSERT, which leaves the test body early. An empty stack is skipped.
    void TearDown() override
    {
        if (stack.top != nullptr) ISS_clear_stack(&stack);
        PointClassification::TearDown();
    }

    static int terminators(const ISS_supp_data& supp)
    {
        int k = 0;
        for (const ISS_supp_terminator* t = supp.terminators; t != nullptr; t = t->next) ++k;
        return k;
    }
};

TEST_F(ConicAnalysis, OrdinaryPointOfPlaneAndSphere)
{
    node* p = plane({0, 0, 0.5}, z_dir);
    node* s = sphere({0, 0, 0}, 1.0);
    // The caller code in the frame matters: with ISS_caller_at_pvec a terminator is recorded, with
    // ISS_caller_classify the same point records none, as the two crossing tests below show.
    push(p, s, ISS_caller_at_pvec);
    svec a = at(p, {std::sqrt(0.75), 0, 0.5}), b = at(s, {std::sqrt(0.75), 0, 0.5});
    ISS_supp_data supp{nullptr, nullptr, p, s};
    vector out{1, 1, 1};
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = ISS3_conic_analysis(&out, &supp, &stack, &a, &b, NULL_DOUBLE, false, false); }),
              "");
    EXPECT_EQ(got, ISS_conic_ordinary);
    EXPECT_EQ(terminators(supp), 0);
}

TEST_F(ConicAnalysis, TangentCurveGivesItsDirection)
{
    node* p = plane({1, 0, 0}, x_dir);
    node* c = cylinder({0, 0, 0}, z_dir, 1.0);
    push(p, c, ISS_caller_at_pvec);
    svec a = at(p, {1, 0, 2}), b = at(c, {1, 0, 2});
    ISS_supp_data supp{nullptr, nullptr, p, c};
    vector out{};
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = ISS3_conic_analysis(&out, &supp, &stack, &a, &b, NULL_DOUBLE, false, false); }),
              "");
    EXPECT_EQ(got, ISS_conic_tangent_curve);
    // The line runs along z, but its sense is not fixed, so only the size of z is checked.
    EXPECT_NEAR(std::fabs(out.z), 1.0, 1e-9);
    EXPECT_NEAR(out.x, 0.0, 1e-9);
    EXPECT_NEAR(out.y, 0.0, 1e-9);
}

TEST_F(ConicAnalysis, CrossingOfCylindersIsARecordedTerminator)
{
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    push(cyl_z, cyl_x, ISS_caller_at_pvec);
    svec a = at(cyl_z, {0, 1, 0}), b = at(cyl_x, {0, 1, 0});
    ISS_supp_data supp{nullptr, nullptr, cyl_z, cyl_x};
    vector out{};
    int got = -1;
    RUN_FAILING_ON_RAISE([&] { got = ISS3_conic_analysis(&out, &supp, &stack, &a, &b, NULL_DOUBLE, false, false); },
                   "REL_terminator_hunter");
    EXPECT_EQ(got, ISS_conic_terminator);
    ASSERT_EQ(terminators(supp), 1);
    EXPECT_GE(supp.terminators->branch_count, 2);
    // For a terminator `out` holds a position, for a tangent curve a direction, so it can be read
    // only once the returned class is known.
    EXPECT_LT(gap(out, {0, 1, 0}), 10 * RES_linear());
}

TEST_F(ConicAnalysis, ClassificationRecordsNothing)
{
    node* cyl_z = cylinder({0, 0, 0}, z_dir, 1.0);
    node* cyl_x = cylinder({0, 0, 0}, x_dir, 1.0);
    // Same surfaces and point as the test before; only the caller code differs. The class is
    // unchanged, but no terminator is listed and `out` is null after the call.
    push(cyl_z, cyl_x, ISS_caller_classify);
    svec a = at(cyl_z, {0, 1, 0}), b = at(cyl_x, {0, 1, 0});
    ISS_supp_data supp{nullptr, nullptr, cyl_z, cyl_x};
    vector out{};
    int got = -1;
    ASSERT_EQ(raised_by([&] { got = ISS3_conic_analysis(&out, &supp, &stack, &a, &b, NULL_DOUBLE, false, false); }),
              "");
    EXPECT_EQ(got, ISS_conic_terminator);
    EXPECT_EQ(terminators(supp), 0);
    EXPECT_TRUE(vector_is_null(out));
}

TEST_F(ConicAnalysis, KinkFlagRunsTheDiscontinuityTest)
{
    // An ordinary point whose conic is an ellipse takes the kink test when
    // asked; without the flag it answers ordinary.
    node* p = plane({0, 0, 0.5}, z_dir);
    node* s = sphere({0, 0, 0}, 1.0);
    push(p, s, ISS_caller_at_pvec);
    svec a = at(p, {std::sqrt(0.75), 0, 0.5}), b = at(s, {std::sqrt(0.75), 0, 0.5});
    ISS_supp_data supp{nullptr, nullptr, p, s};
    vector out{};
    int got = -1;
    // The argument before the last is the kink flag, here true. A plane and a sphere are smooth at
    // this point, so there is no kink to find and the answer stays ordinary.
    RUN_FAILING_ON_RAISE([&] { got = ISS3_conic_analysis(&out, &supp, &stack, &a, &b, NULL_DOUBLE, true, false); },
                   "ISS1__given_point_kink");
    EXPECT_EQ(got, ISS_conic_ordinary);
    EXPECT_EQ(terminators(supp), 0);
}

}  // namespace
