// Point-to-surface distance: the dispatch (closed forms, degenerate points,
// the box test), the patch search against a dense reference on a bumped
// B-surface, boundary minima of a half-period region, the tried starts,
// failed evaluations answered as failures, and the end-code combiners.
#include "kernel/check/dis.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Fixture for calling the distance entries on small temporary surfaces. A test prepares the
// surface data and a request, runs an entry through `answer_of`, reads the records linked from the
// list's head, and then resets the surface data. The evaluation fault is a switch outside the
// fixture object, so whoever sets it has to put it back to 0 before anything else evaluates a
// surface.
class SurfaceDistance : public DerivedGeometry {
protected:
    void TearDown() override
    {
        // An ASSERT that fails returns from the test body at once and skips its clean-up lines, so
        // a fault could still be set here. It is cleared before the base class tears down, and the
        // next test starts with normal evaluation.
        DIS__set_surface_evaluation_fault(0);
        DerivedGeometry::TearDown();
    }

    // The answer of `fn` (a distance entry); `failed` is set, and the test
    // fails naming the class and routine, when a failure unwound out of it.
    template <class Fn>
    int answer_of(Fn&& fn, bool* failed)
    {
        // Stays -1 when `fn` unwinds before its answer is assigned.
        int result = -1;
        const std::string raised = raised_by([&] { result = fn(); });
        *failed = !raised.empty();
        // EXPECT rather than ASSERT, because gtest's fatal macros need a function returning void.
        // The caller gets `failed` so that it can stop the test itself.
        EXPECT_EQ(raised, "") << "nothing unwinds out of a distance entry";
        return result;
    }

    static int records(const dis_list& list)
    {
        // Counts by following the links to the null at the end; an empty list has a null head and
        // gives 0.
        int n = 0;
        for (const dis_data* r = list.head; r != nullptr; r = r->next) ++n;
        return n;
    }

    static node* sphere(vector centre, double r)
    {
        return as_node(GDS_create_sphere(centre, r, '+', DS_temporary, null_vector, null_vector));
    }
    static node* cylinder(double r)
    {
        return as_node(GDS_create_cylinder({0, 0, 0}, {0, 0, 1}, r, '+', DS_temporary, null_vector));
    }
    static node* cone()
    {
        // The squares add up to 0.5 + 0.5 = 1, so the two equal values can stand as the sine and
        // cosine of a 45 degree half angle.
        const double h = std::sqrt(0.5);
        return as_node(GDS_create_cone({0, 0, 1}, {0, 0, 1}, 1.0, h, h, '+', DS_temporary, null_vector));
    }
    // The flat square [0, 1]^2 at z = 0 as a bilinear B-surface.
    static node* flat_square()
    {
        // Points run with the second index fastest: (0,0,0), (0,1,0), (1,0,0), (1,1,0).
        const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0};
        const double knots[] = {0, 1};
        // Each end knot is repeated degree + 1 = 2 times, so the surface reaches its corner
        // vertices; 2 + 2 = 4 knots match 2 vertices + degree 1 + 1.
        const int mults[] = {2, 2};
        return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false,
                                                    false, false, false, false, 3, '+', DS_temporary));
    }
    // A bicubic of 3 x 3 unit spans over a gently waved 6 x 6 net with a
    // bump of height 1 on its four middle vertices.
    static node* bumped_bicubic()
    {
        std::vector<double> vertices;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                // Only vertices with both indices in {2, 3} are raised. The sine term below leaves
                // the surface without an exact symmetry, so nearest points do not come in mirrored
                // pairs by construction.
                const bool middle = (i == 2 || i == 3) && (j == 2 || j == 3);
                vertices.insert(vertices.end(),
                                {0.6 * i, 0.6 * j, (middle ? 1.0 : 0.0) + 0.1 * std::sin(0.7 * i + 0.3 * j)});
            }
        const double knots[] = {0, 1, 2, 3};
        // The multiplicities add up to 4 + 1 + 1 + 4 = 10, which has to equal 6 vertices + degree
        // 3 + 1. Changing the net size means changing the knots with it.
        const int mults[] = {4, 1, 1, 4};
        return as_node(GDS_create_b_surface_of_data(3, 3, 6, 6, vertices.data(), 4, 4, knots, knots, mults, mults,
                                                    false, false, false, false, false, 3, '+', DS_temporary));
    }

    // A bicubic over [0, 4]^2 (4 x 4 unit spans) with two equal humps
    // along x, at x near 0.7 and 3.3, each a ridge across the middle of y.
    static node* two_humps()
    {
        constexpr int n = 7;
        // Reads the same from both ends, as does `across`, and the net is evenly spaced over 0 to
        // 4. The surface is therefore its own mirror image about x = 2 and about y = 2, which the
        // all-minima test relies on. The raised rows i = 1 and i = 5 lie at x = 4/6 and 20/6.
        const double hump[n] = {0, 1, 0, 0, 0, 1, 0};
        const double across[n] = {0, 0, 1, 1, 1, 0, 0};
        std::vector<double> vertices;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                vertices.insert(vertices.end(), {4.0 * i / (n - 1), 4.0 * j / (n - 1), hump[i] * across[j]});
        const double knots[] = {0, 1, 2, 3, 4};
        // 4 + 1 + 1 + 1 + 4 = 11 knots, as needed for 7 vertices of degree 3.
        const int mults[] = {4, 1, 1, 1, 4};
        return as_node(GDS_create_b_surface_of_data(3, 3, n, n, vertices.data(), 5, 5, knots, knots, mults, mults,
                                                    false, false, false, false, false, 3, '+', DS_temporary));
    }

    // The nearest point of a B-surface over its parameter square [0, n]^2
    // by a dense grid refined by Newton's method on the gradient of the
    // squared distance: (u, v) and the distance.
    static void dense_nearest(double* u, double* v, double* distance, node* surface, double n, vector P)
    {
        // 151 x 151 samples, 0.02 apart in each parameter when n is 3. The grid has to be fine
        // enough to land near the global minimum, because the Newton steps only polish the sample
        // they start from.
        constexpr int steps = 150;
        // A squared distance is never negative, so -1 marks that no sample has been taken yet and
        // the first one is accepted.
        double best = -1.0;
        for (int i = 0; i <= steps; ++i)
            for (int j = 0; j <= steps; ++j) {
                const double a = n * i / steps, b = n * j / steps;
                const vector d = surface_point(surface, a, b) - P;
                // The comma operators make all three assignments depend on the condition, so (u,
                // v) moves together with the best value.
                if (best < 0.0 || dot(d, d) < best) best = dot(d, d), *u = a, *v = b;
            }
        // Thirty steps are an upper limit with no convergence test; once the gradient vanishes,
        // further steps leave (u, v) where it is.
        for (int k = 0; k < 30; ++k) {
            svec s{};
            vector d[6] = {};
            // Asked for second order in both parameters, the evaluator fills the array as point,
            // u, uu, v, uv, vv; the sums below depend on that layout.
            QSU_svec_at_parms(&s, d, 2, 2, *u, *v, surface, true, false);
            const vector r = d[0] - P;
            const double gu = dot(r, d[1]), gv = dot(r, d[3]);
            // Gradient and second derivatives are both taken at half their value for the squared
            // distance; the dropped factor 2 cancels in the Newton step.
            const double huu = dot(d[1], d[1]) + dot(r, d[2]);
            const double huv = dot(d[1], d[3]) + dot(r, d[4]);
            const double hvv = dot(d[3], d[3]) + dot(r, d[5]);
            const double det = huu * hvv - huv * huv;
            // A singular system has no Newton step, so the current parameters are kept and the
            // distance is measured there.
            if (det == 0.0) break;
            *u -= (hvv * gu - huv * gv) / det;
            *v -= (huu * gv - huv * gu) / det;
        }
        *distance = gap(surface_point(surface, *u, *v), P);
    }
};

TEST_F(SurfaceDistance, ClosedFormsDegeneratePointsAndTheBoxTest)
{
    bool failed = false;
    dis_request request{};
    dis_list list{};

    // The sphere of radius 2 about the origin from (3, 0, 0).
    dis_surface_data data{};
    DIS_init_surface_data(&data, sphere({0, 0, 0}, 2.0), nullptr, false, DIS_nearest_mode, nullptr);
    // The last argument decides whether the general method is allowed: 1 here, 0 in the tests that
    // forbid it. The null values leave the search without a bound.
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_distance(&list, {3, 0, 0}, &data, &request); }, &failed),
              DIS_found);
    // A fatal check, since the lines below read through the head of the list.
    ASSERT_EQ(records(list), 1);
    EXPECT_NEAR(list.head->distance, 1.0, 1e-12);
    vector at{};
    DIS_entity_data_side_pvec(&at, list.head, 1);
    // Side 1 of a record is the surface's side: the foot (2, 0, 0) lies 3 - 2 = 1 from the point.
    EXPECT_NEAR(gap(at, {2, 0, 0}), 0.0, 1e-12);
    DIS_reset_surface_data(&data);

    // The unit cylinder about z from a point of its axis: a family of one
    // parameter.
    DIS_init_surface_data(&data, cylinder(1.0), nullptr, false, DIS_all_minima_mode, nullptr);
    EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_distance(&list, {0, 0, 5}, &data, &request); }, &failed),
              DIS_found);
    // The whole circle at z = 5 is equally near, so the answer is a representative marked as a
    // family, and the number of records is not fixed at one.
    ASSERT_GE(records(list), 1);
    EXPECT_EQ(list.head->side1.family, 1);
    EXPECT_NEAR(list.head->distance, 1.0, 1e-12);
    DIS_reset_surface_data(&data);

    // A flat B-surface square far below the bound: settled by the box.
    DIS_init_surface_data(&data, flat_square(), nullptr, false, DIS_nearest_mode, nullptr);
    // The square is 20 away from the point and the bound is 10, so the distance to the box alone
    // rules out an answer.
    DIS_init_best(&request, NULL_DOUBLE, 10.0, 1);
    EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_distance(&list, {0.5, 0.5, 20}, &data, &request); }, &failed),
              DIS_none_within_bound);
    // The list still holds the cylinder's answer on entry, so this also checks that a call does
    // not leave earlier records behind.
    EXPECT_EQ(records(list), 0);
    EXPECT_NEAR(list.bound, 20.0, 1e-12) << "the box distance raised the list's bound";
    DIS_reset_surface_data(&data);
}

TEST_F(SurfaceDistance, AConeApexIsFoundThenHandedToTheGeneralMethodEvenWhenForbidden)
{
    bool failed = false;
    dis_request request{};
    // The final 0 forbids the general method. The checks at the end show that the apex gets there
    // all the same.
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 0);
    dis_surface_data data{};
    node* c = cone();
    DIS_init_surface_data(&data, c, nullptr, false, DIS_nearest_mode, nullptr);
    int count = 0;
    svec* degeneracies = nullptr;
    int direction = 0;
    degeneracies = QSU_surface_degeneracies(&count, &direction, c);
    // Guards the read of the first degeneracy below; the apex is taken from the surface instead of
    // being worked out from the cone's arguments.
    ASSERT_GE(count, 1);
    const vector apex = degeneracies[0].pvec;
    dis_list list{};
    const int result =
        answer_of([&] { return DIS_pvec_surface_distance(&list, apex, &data, &request); }, &failed);
    ASSERT_FALSE(failed) << "the general method raised a failure";
    EXPECT_EQ(result, DIS_found);
    ASSERT_GE(records(list), 1);
    EXPECT_NEAR(list.head->distance, 0.0, RES_linear());
    // The data starts zeroed and no region was set by the test, so a region found here was put
    // there during the call.
    EXPECT_NE(data.region, nullptr) << "the general method ran: it worked out the region";
    DIS_reset_surface_data(&data);
}

TEST_F(SurfaceDistance, ARegionOrModeZeroIsNeverAnsweredInClosedForm)
{
    bool failed = false;
    dis_request forbid_general{};
    // With the general method forbidden, a case that cannot be closed analytically has nowhere to
    // go and answers `DIS_no_answer`. That makes the refusal visible.
    DIS_init_best(&forbid_general, NULL_DOUBLE, NULL_DOUBLE, 0);
    dis_list list{};
    struct {
        const char* name;
        bool region_given;
        int mode;
        int expected;
    } cases[] = {
        {"whole surface, nearest mode", false, DIS_nearest_mode, DIS_found},
        {"a region given", true, DIS_nearest_mode, DIS_no_answer},
        {"local mode", false, DIS_local_mode, DIS_no_answer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dis_surface_data data{};
        DIS_init_surface_data(&data, sphere({0, 0, 0}, 2.0), nullptr, false, c.mode, nullptr);
        // These ranges cover the entire sphere, so it is the presence of a region, not its size,
        // that rules out the closed form.
        if (c.region_given) DIS_set_surface_region(&data, {0, two_pi}, {-pi / 2, pi / 2}, true);
        EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_distance(&list, {3, 0, 0}, &data, &forbid_general); },
                            &failed),
                  c.expected);
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceDistance, ThePatchSearchAgreesWithADenseNewtonReference)
{
    node* surface = bumped_bicubic();
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    for (int k = 0; k < 20; ++k) {
        // The points sweep x from 0.2 to 2.67 and y from 2.8 to 0.71 while z swings between about
        // -0.1 and 1.7, which gives queries above and below the surface and at varying distances.
        const vector P{0.2 + 0.13 * k, 2.8 - 0.11 * k, 0.8 + 0.9 * std::sin(1.7 * k)};
        SCOPED_TRACE(k);
        dis_surface_data data{};
        DIS_init_surface_data(&data, surface, nullptr, false, DIS_nearest_mode, nullptr);
        dis_list list{};
        bool failed = false;
        // Calls the general method directly, past the dispatch, so a fallback there cannot hide a
        // wrong answer.
        const int result = answer_of([&] { return DIS_pvec_surface_general(&list, P, &data, &request); }, &failed);
        ASSERT_FALSE(failed) << "the patch search raised a failure";
        ASSERT_EQ(result, DIS_found);
        ASSERT_EQ(records(list), 1);
        double u = 0.0, v = 0.0, reference = 0.0;
        dense_nearest(&u, &v, &reference, surface, 3.0, P);
        // Distances are compared, not parameters: near a minimum the distance changes only to
        // second order, and two equally near points would both be right.
        EXPECT_NEAR(list.head->distance, reference, 1e-8);
        const svec* found = DIS_entity_data_side_svec(list.head, 1);
        svec s{};
        vector d[3] = {};
        // At first order the array holds point, u derivative, v derivative, so v is at index 2
        // here, not at 3 as in `dense_nearest`.
        ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 1, found->u, found->v, surface, true, false), 0);
        // Perpendicularity is required only of a minimum inside the square. On its boundary the
        // nearest point may have a slope that points out of the region, so those cases are checked
        // by distance alone.
        const bool interior = found->u > 1e-6 && found->u < 3 - 1e-6 && found->v > 1e-6 && found->v < 3 - 1e-6;
        if (interior) {
            EXPECT_TRUE(DIS_vectors_perpendicular(s.pvec - P, d[1]));
            EXPECT_TRUE(DIS_vectors_perpendicular(s.pvec - P, d[2]));
        }
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceDistance, ANearestOnlySearchWhoseStartsRunToFartherMinimaAnswersFromTheNearestSample)
{
    // A bicubic of 8 x 8 spans: from these points every start candidate
    // runs to a local minimum farther than the nearest sample, which
    // lowered the bound; the descent from that sample is the answer.
    constexpr int spans = 8, n = spans + 3;
    std::vector<double> vertices;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            vertices.insert(vertices.end(), {static_cast<double>(i), static_cast<double>(j),
                                             std::sin(0.9 * i + 0.4 * j) + 0.1 * std::cos(1.3 * j)});
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= spans; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == spans ? 4 : 1);
    }
    node* surface = as_node(GDS_create_b_surface_of_data(3, 3, n, n, vertices.data(), spans + 1, spans + 1,
                                                         knots.data(), knots.data(), mults.data(), mults.data(), false,
                                                         false, false, false, false, 3, '+', DS_temporary));
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    // The coordinates matter to the digit: each point is chosen for where its starts run on this
    // particular net, so altering the net or the points can make the test pass without reaching
    // the case it is for.
    for (const vector P : {vector{2.102, 5.509414, 2.489385}, vector{5.567, 8.698934, -2.495296},
                           vector{7.466, 2.862093, -0.599497}}) {
        SCOPED_TRACE(testing::Message() << P.x << ", " << P.y << ", " << P.z);
        dis_surface_data data{};
        DIS_init_surface_data(&data, surface, nullptr, false, DIS_nearest_mode, nullptr);
        dis_list list{};
        bool failed = false;
        const int result = answer_of([&] { return DIS_pvec_surface_general(&list, P, &data, &request); }, &failed);
        ASSERT_FALSE(failed) << "the patch search raised a failure";
        ASSERT_EQ(result, DIS_found);
        double u = 0.0, v = 0.0, reference = 0.0;
        // The parameter square is [0, 8]^2 although the net spans 0 to 10 in x and y; the
        // reference needs the parameter range.
        dense_nearest(&u, &v, &reference, surface, spans, P);
        EXPECT_NEAR(list.head->distance, reference, 1e-8);
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceDistance, BoundaryMinimaOfAHalfPeriodCylinderAreKeptOnlyWhereTheRegionIsTheEntitysOwn)
{
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    struct {
        const char* name;
        // The query point is the origin. A range containing 0 has the circle at height 0, at
        // distance 1; for {1, 2} the nearest circle is the end at height 1, at distance sqrt(1 +
        // 1), where the line to the point is not perpendicular to the surface.
        interval v;
        bool endless;
        int expected;
        bool stationary;
    } cases[] = {
        {"the nearest circle inside the region", {-1, 1}, false, DIS_found, true},
        {"the nearest circle inside an endless region", {-1, 1}, true, DIS_found, true},
        {"a boundary circle, not stationary", {1, 2}, false, DIS_found, false},
        {"a boundary circle of an endless region", {1, 2}, true, DIS_none_within_bound, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dis_surface_data data{};
        DIS_init_surface_data(&data, cylinder(1.0), nullptr, c.endless, DIS_all_minima_mode, nullptr);
        // Half a period makes the side lines boundaries too, and the explicit region sends the
        // search over this part of the cylinder only.
        DIS_set_surface_region(&data, {0, pi}, c.v, true);
        dis_list list{};
        bool failed = false;
        const int result =
            answer_of([&] { return DIS_pvec_surface_general(&list, {0, 0, 0}, &data, &request); }, &failed);
        ASSERT_FALSE(failed) << "the patch search raised a failure";
        EXPECT_EQ(result, c.expected);
        // For the endless case with no answer the list is empty and the loop checks nothing; the
        // result code above covers it.
        for (const dis_data* r = list.head; r != nullptr; r = r->next) {
            EXPECT_NEAR(r->distance, c.v.low > 0 ? std::sqrt(2.0) : 1.0, 1e-7);
            // Tells a true foot from a minimum that exists only because the region ends there.
            EXPECT_EQ(r->side1.stationary == 1, c.stationary);
        }
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceDistance, AStartOnASurfacePointAlreadyTriedIsSkipped)
{
    // Above the north pole every cell at a pole offers its pole corner as a
    // start: eight at each pole, one surface point each, so two starts are
    // minimised (the south pole's, where the distance is stationary too,
    // runs to the north pole, which gets one record).
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    dis_surface_data data{};
    DIS_init_surface_data(&data, sphere({0, 0, 0}, 1.0), nullptr, false, DIS_all_minima_mode, nullptr);
    dis_list list{};
    bool failed = false;
    const int result = answer_of([&] { return DIS_pvec_surface_general(&list, {0, 0, 5}, &data, &request); }, &failed);
    ASSERT_FALSE(failed) << "the patch search raised a failure";
    EXPECT_EQ(result, DIS_found);
    // Sixteen corner offers come down to two distinct surface points. Comparing parameters instead
    // would not merge them, because a pole is one point with many u values.
    EXPECT_EQ(DIS__tried_start_count(), 2);
    // Both starts end at the north pole, 5 - 1 = 4 from the point, so the second arrival must not
    // add a record.
    EXPECT_EQ(records(list), 1);
    for (const dis_data* r = list.head; r != nullptr; r = r->next) EXPECT_NEAR(r->distance, 4.0, 1e-8);
    DIS_reset_surface_data(&data);
}

// In the all-minima mode each minimum is recorded once, however many starts
// run into it; distinct minima keep a record each.
TEST_F(SurfaceDistance, EachMinimumOfTheAllMinimaSearchIsRecordedOnce)
{
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    struct {
        const char* name;
        node* surface;
        vector P;
        // Left empty for the humps, whose minima are checked by symmetry instead of against known
        // points.
        std::vector<vector> minima;  // each expected once
    } const cases[] = {
        {"a sphere from above its north pole (the south pole's start runs north)", sphere({0, 0, 0}, 1.0),
         {0, 0, 5}, {{0, 0, 1}}},
        {"a sphere from off its seam (the poles' starts run to one point)", sphere({0, 0, 0}, 1.0),
         {2, 2, 1}, {vector{2, 2, 1} * (1.0 / 3.0)}},
        {"two humps from above the saddle between them", two_humps(), {2, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dis_surface_data data{};
        DIS_init_surface_data(&data, c.surface, nullptr, false, DIS_all_minima_mode, nullptr);
        dis_list list{};
        bool failed = false;
        const int result = answer_of([&] { return DIS_pvec_surface_general(&list, c.P, &data, &request); }, &failed);
        ASSERT_FALSE(failed);
        ASSERT_EQ(result, DIS_found);
        std::vector<vector> found;
        for (const dis_data* r = list.head; r != nullptr; r = r->next)
            found.push_back(DIS_entity_data_side_svec(r, 1)->pvec);
        // Compares each pair once; two records no farther apart than the linear resolution count
        // as the same minimum.
        for (std::size_t i = 0; i < found.size(); ++i)
            for (std::size_t j = i + 1; j < found.size(); ++j)
                EXPECT_GT(gap(found[i], found[j]), RES_linear())
                    << "records " << i << " and " << j << " are one minimum";
        if (!c.minima.empty()) {
            ASSERT_EQ(found.size(), c.minima.size());
            // Matching by index works because the cases with listed minima have one each. A case
            // with several would also need a fixed record order. For (2, 2, 1), of length 3, the
            // expected foot is the point divided by 3.
            for (std::size_t i = 0; i < found.size(); ++i) EXPECT_LT(gap(found[i], c.minima[i]), 1e-7);
        } else {
            // Mirror images across the saddle, at one distance.
            ASSERT_EQ(found.size(), 2u);
            EXPECT_NEAR(list.head->distance, list.head->next->distance, 1e-9);
            // Mirror images about x = 2 have x values adding up to 4.
            EXPECT_NEAR(found[0].x + found[1].x, 4.0, 1e-6);
            EXPECT_NEAR(found[0].y, 2.0, 1e-6);
            EXPECT_NEAR(found[1].y, 2.0, 1e-6);
            // Two records at the saddle, both at x = 2, would also add up to 4; the separation
            // excludes that.
            EXPECT_GT(std::fabs(found[0].x - found[1].x), 1.0);
        }
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceDistance, AFailedEvaluationIsAnsweredAsAFailureAndNothingUnwinds)
{
    report_capture capture;
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    node* surface = bumped_bicubic();
    // Evaluated before any fault is set, so the estimate handed to the search is a correct surface
    // point in every case.
    svec estimate{surface, surface_point(surface, 1.5, 1.5), 1.5, 1.5};
    struct {
        const char* name;
        // 1 fails every evaluation, 2 fails the derivatives and the points for differencing, 3
        // fails the derivatives.
        int fault;
        int mode;
        // Null means the case checks only the answer and the empty list, with no claim about
        // reports.
        const char* report;
    } cases[] = {
        {"no derivatives, no differences: sampling fails", 2, DIS_nearest_mode, "We're probably about to crash"},
        {"no derivatives, no differences: the evaluator fails", 2, DIS_local_mode, "We're probably about to crash"},
        {"derivatives fail in a local search", 3, DIS_local_mode, "svec at parms has failed - no option but to fail."},
        {"every evaluation fails in a local search", 1, DIS_local_mode, nullptr},
        {"every evaluation fails in the patch search", 1, DIS_nearest_mode, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports accumulate in the capture, so without this a message from an earlier case could
        // satisfy a later one.
        capture.clear();
        DIS__set_surface_evaluation_fault(c.fault);
        dis_surface_data data{};
        DIS_init_surface_data(&data, surface, nullptr, false, c.mode, &estimate);
        dis_list list{};
        bool failed = false;
        EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_general(&list, {1, 1, 3}, &data, &request); }, &failed),
                  DIS_failed);
        // A failed search must not hand back records gathered before the failure.
        EXPECT_EQ(records(list), 0);
        if (c.report != nullptr) {
            EXPECT_TRUE(reported(capture, c.report));
        }
        // Cleared inside the loop, so neither the reset below nor the next case's set-up runs
        // under this case's fault.
        DIS__set_surface_evaluation_fault(0);
        DIS_reset_surface_data(&data);
    }
}

TEST_F(SurfaceDistance, FailedDifferencesKeepThePointsAnswerAndRaiseNoSevereError)
{
    // Without derivatives and without the points to difference, the
    // evaluation still answers 3 (point evaluated, no derivatives): the
    // search fails quietly instead of through the evaluator's severe error.
    report_capture capture;
    node* surface = bumped_bicubic();
    DIS__set_surface_evaluation_fault(2);
    svec at{};
    vector derivatives[3] = {};
    EXPECT_EQ(local_svec_at_parms(&at, derivatives, 1, 1, 1.5, 1.5, surface, true), 3);
    // Point evaluation still works under fault 2, so the reference point can be computed while the
    // fault is on.
    EXPECT_LT(gap(at.pvec, surface_point(surface, 1.5, 1.5)), 1e-9);
    EXPECT_TRUE(reported(capture, "We're probably about to crash"));
    // The point alone gives the squared distance; the gradient needs the
    // derivatives that are missing.
    const vector P{1, 1, 3};
    dis_point_on_surface on{P, surface};
    const double x[2] = {1.5, 1.5};
    // Negative starting values cannot be mistaken for a squared distance, so a match below shows
    // that the evaluator wrote the first entry.
    double values[3] = {-1, -1, -1};
    EXPECT_TRUE(pt_su_dist_sqrd_evaluator(values, &on, x, false));
    EXPECT_NEAR(values[0], dot(at.pvec - P, at.pvec - P), 1e-9);
    // The same evaluator and position succeed or fail on the last argument alone, which asks for
    // the gradient.
    EXPECT_FALSE(pt_su_dist_sqrd_evaluator(values, &on, x, true));
    DIS__set_surface_evaluation_fault(0);

    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    svec estimate{surface, surface_point(surface, 1.5, 1.5), 1.5, 1.5};
    for (const int mode : {DIS_local_mode, DIS_nearest_mode}) {
        SCOPED_TRACE(mode);
        capture.clear();
        DIS__set_surface_evaluation_fault(2);
        dis_surface_data data{};
        DIS_init_surface_data(&data, surface, nullptr, false, mode, &estimate);
        dis_list list{};
        bool failed = false;
        EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_general(&list, {1, 1, 3}, &data, &request); }, &failed),
                  DIS_failed);
        // This is the message that fault 3 produces in a local search; here the failure has to
        // arrive without it, in both modes.
        EXPECT_FALSE(reported(capture, "svec at parms has failed - no option but to fail."));
        DIS__set_surface_evaluation_fault(0);
        DIS_reset_surface_data(&data);
    }
}

// The evaluation with differences has one name in each source file, and
// its warning carries the name and file label of the one that ran: the
// sampling's from the patch utilities, the search's from the search.
TEST_F(SurfaceDistance, TheDifferencesWarningNamesTheEvaluationThatRan)
{
    report_capture capture;
    node* surface = bumped_bicubic();
    struct {
        const char* name;
        // Both evaluations share this signature, so one loop can run either with the same
        // arguments.
        int (*evaluation)(svec*, vector*, int, int, double, double, node*, bool);
        const char* routine;
        const char* file;
    } const cases[] = {
        {"the search's", local_svec_at_parms, "local_svec_at_parms", "DIS_PT_SU_GENERAL"},
        {"the sampling's", safe_svec_at_parms, "safe_svec_at_parms", "DIS_SU_PATCH_UTILS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        DIS__set_surface_evaluation_fault(2);
        svec at{};
        vector derivatives[3] = {};
        EXPECT_EQ(c.evaluation(&at, derivatives, 1, 1, 1.5, 1.5, surface, true), 3);
        // Cleared before the fatal check that follows, which could otherwise leave the test with
        // the fault still set.
        DIS__set_surface_evaluation_fault(0);
        // Exactly one report: a second warning, or one passed on from the other evaluation, would
        // fail here.
        ASSERT_EQ(capture.all().size(), 1u);
        const captured_report& r = capture.all().front();
        EXPECT_EQ(r.format, "We're probably about to crash");
        EXPECT_EQ(r.error_class, ERR_warning);
        EXPECT_EQ(r.module, "DIS");
        EXPECT_EQ(r.routine, c.routine);
        EXPECT_EQ(r.file, c.file);
    }

    // A patch search whose samples have no derivatives warns from the
    // sampling.
    capture.clear();
    DIS__set_surface_evaluation_fault(2);
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    dis_surface_data data{};
    DIS_init_surface_data(&data, cylinder(1.0), nullptr, false, DIS_nearest_mode, nullptr);
    // The half-period region gives the patch search a bounded piece of the cylinder to sample.
    DIS_set_surface_region(&data, {0, pi}, {-1, 1}, true);
    dis_list list{};
    bool failed = false;
    EXPECT_EQ(answer_of([&] { return DIS_pvec_surface_general(&list, {0, 0, 3}, &data, &request); }, &failed),
              DIS_failed);
    DIS__set_surface_evaluation_fault(0);
    ASSERT_FALSE(capture.all().empty());
    // Only the first report is looked at, since sampling comes before the minimisation and its
    // warning is the one that names the origin.
    EXPECT_EQ(capture.all().front().routine, "safe_svec_at_parms");
    EXPECT_EQ(capture.all().front().file, "DIS_SU_PATCH_UTILS");
    DIS_reset_surface_data(&data);
}

TEST_F(SurfaceDistance, TheDispatchRelaxesOntoTheSurfaceAfterAFailedGeneralMethod)
{
    dis_request request{};
    DIS_init_best(&request, NULL_DOUBLE, NULL_DOUBLE, 1);
    node* surface = bumped_bicubic();
    // With derivatives failing, the general method cannot answer, so a found result has to come
    // from the dispatch's fallback.
    DIS__set_surface_evaluation_fault(3);
    dis_surface_data data{};
    DIS_init_surface_data(&data, surface, nullptr, false, DIS_nearest_mode, nullptr);
    dis_list list{};
    bool failed = false;
    const vector P{1.5, 1.5, 3};
    const int result = answer_of([&] { return DIS_pvec_surface_distance(&list, P, &data, &request); }, &failed);
    DIS__set_surface_evaluation_fault(0);
    ASSERT_FALSE(failed) << "relaxation onto surfaces raised a failure";
    EXPECT_EQ(result, DIS_found);
    ASSERT_EQ(records(list), 1);
    // The fallback has to end at a true foot of the perpendicular, not merely at a point on the
    // surface.
    EXPECT_TRUE(list.head->side1.stationary == 1);
    DIS_reset_surface_data(&data);
}

TEST_F(SurfaceDistance, EndCodeCombiners)
{
    // In these rows equal codes combine to themselves, 3 with 1 gives 1 in either order, and other
    // pairs give 0. It is not a bitwise and: 4 with 5 gives 0, where the bits would give 4.
    struct {
        int a, b, other, combined;
    } cases[] = {
        {1, 0, 1, 0}, {1, 2, 0, 0}, {0, 0, 0, 0}, {3, 1, 1, 1}, {1, 3, 1, 1}, {4, 4, 0, 4}, {4, 5, 0, 0}, {3, 3, 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(DIS__end_codes_other(c.a, c.b), c.other);
        EXPECT_EQ(DIS__combine_end_codes(c.a, c.b), c.combined);
    }
    // The flag turns code 0 into 2, while without it 2 is kept and 1 becomes 3.
    EXPECT_EQ(DIS__end_code_seam(2, false), 2);
    EXPECT_EQ(DIS__end_code_seam(0, true), 2);
    EXPECT_EQ(DIS__end_code_seam(1, false), 3);
}

}  // namespace
