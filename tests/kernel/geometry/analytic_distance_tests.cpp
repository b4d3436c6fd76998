// Analytic distance: for points about each analytic kind the nearest of the
// minima and singular minima is as near as the nearest point of a dense,
// refined sample of the surface's natural range; special positions (axes,
// centres, apexes, tube centres) give their representative points and tags;
// non-analytic surfaces are refused with empty lists.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <random>

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

double limited(double bound, double fallback) { return bound == NULL_DOUBLE ? fallback : bound; }

// The point of a torus at (u, v) from its definition, for the lemon, whose
// evaluator leaves out a band about the equator of its natural range.
bool torus_point(vector* p, const TORUS_s* t, double u, double v)
{
    // With this cross product the torus's axes form a right-handed frame, so u = 0 lies along
    // x_axis and u = pi / 2 along y. The two stored axes must be unit and perpendicular for e to
    // keep length 1.
    const vector y = cross(t->axis, t->x_axis);
    const vector e = std::cos(u) * t->x_axis + std::sin(u) * y;
    *p = t->centre + (t->major_radius + t->minor_radius * std::cos(v)) * e + (t->minor_radius * std::sin(v)) * t->axis;
    return true;
}

// The distance from q to the nearest point of a grid over the natural range
// (unbounded ends cut to +-20), refined about the best sample.
double sampled_distance(vector q, node* surface)
{
    const auto* torus = reinterpret_cast<const TORUS_s*>(surface);
    // The cast above is made before the kind of surface is known; the type test stands first in
    // the && so that major_radius is read from a torus only. A negative major radius marks the
    // lemon.
    const bool lemon = DS_node_type(surface) == TORUS_nt && torus->major_radius < 0.0;
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    double u0 = limited(space.u.low, -20), u1 = limited(space.u.high, 20);
    double v0 = limited(space.v.low, -20), v1 = limited(space.v.high, 20);
    // The kind of an end overrides its number: an unbounded end is cut to 20 even where the
    // classifier gave a value for it.
    if (space.u_start == QSU_unbounded) u0 = -20;
    if (space.u_end == QSU_unbounded) u1 = 20;
    if (space.v_start == QSU_unbounded) v0 = -20;
    if (space.v_end == QSU_unbounded) v1 = 20;
    const double lo_u = u0, hi_u = u1, lo_v = v0, hi_v = v1;
    double best = 1e300, bu = u0, bv = v0;
    constexpr int n = 120;
    // Each round lays 121 by 121 samples, then narrows the window to two steps either side of the
    // best one, at most a thirtieth of the width. A width of 40 thus has steps of 0.333, 0.0111,
    // 3.7e-4 and 1.2e-5 in the four rounds. The narrowing relies on the first round landing near
    // the global minimum.
    for (int round = 0; round < 4; ++round) {
        const double du = (u1 - u0) / n, dv = (v1 - v0) / n;
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) {
                svec s{};
                const double u = u0 + i * du, v = v0 + j * dv;
                // Only the lemon goes by the definition. For the other surfaces a sample the
                // evaluator refuses is passed over; if every sample were refused, the result would
                // stay 1e300 and fail the comparison.
                if (lemon)
                    torus_point(&s.pvec, torus, u, v);
                else if (QSU_svec_at_parms(&s, nullptr, 0, 0, u, v, surface, false, false) != 0)
                    continue;
                const double d = gap(s.pvec, q);
                if (d < best) best = d, bu = u, bv = v;
            }
        u0 = std::max(lo_u, bu - 2 * du), u1 = std::min(hi_u, bu + 2 * du);
        v0 = std::max(lo_v, bv - 2 * dv), v1 = std::min(hi_v, bv + 2 * dv);
    }
    return best;
}

double nearest_answer(vector q, node* surface, int* found)
{
    QSU_analytic_list minima{}, singular{};
    EXPECT_EQ(QSU_analytic_distance(&minima, nullptr, &singular, nullptr, q, surface), 0);
    // With both lists empty this value comes back, so the caller has to test found before it uses
    // the distance.
    double best = 1e300;
    *found = minima.count + singular.count;
    for (const QSU_analytic_list* list : {&minima, &singular})
        for (int k = 0; k < list->count; ++k) best = std::min(best, gap(list->entries[k]->pvec, q));
    return best;
}

}  // namespace

TEST_F(Evaluation, NearestAnalyticPointIsAsNearAsADenseSample)
{
    const double s = std::sin(pi / 6), c = std::cos(pi / 6);
    struct {
        const char* name;
        node* surface;
    } cases[] = {
        {"plane", as_node(GDS_create_plane({0, 0, 1}, ez, DS_temporary, ex))},
        {"cylinder", as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex))},
        {"cone", as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex))},
        {"sphere", as_node(GDS_create_sphere({0, 0, 0}, 2.0, '+', DS_temporary, ez, ex))},
        {"ring torus", as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex))},
        {"apple torus", as_node(GDS_create_torus({0, 0, 0}, ez, 1.0, 2.0, '+', DS_temporary, ex))},
        {"lemon torus", as_node(GDS_create_torus({0, 0, 0}, ez, -1.0, 2.0, '+', DS_temporary, ex))},
    };
    // One seeded generator serves all the surfaces in turn, so a failure can be repeated, but a
    // case added in the middle changes the points tried on those after it.
    std::mt19937 random(36);
    std::uniform_real_distribution<double> coordinate(-4.0, 4.0);
    for (const auto& k : cases)
        for (int trial = 0; trial < 6; ++trial) {
            const vector q{coordinate(random), coordinate(random), coordinate(random)};
            int found = 0;
            const double answer = nearest_answer(q, k.surface, &found);
            ASSERT_GT(found, 0) << k.name;
            const double sample = sampled_distance(q, k.surface);
            // The check works both ways: an answer above the sample has missed a nearer point, and
            // one below it is not on the surface, since the sample can only approach the true
            // distance from above.
            EXPECT_NEAR(answer, sample, 1e-5) << k.name << " from (" << q.x << ", " << q.y << ", " << q.z << ")";
        }
}

TEST_F(Evaluation, SpecialPositionsGiveTheirRepresentativesAndTags)
{
    const double s = std::sin(pi / 6), c = std::cos(pi / 6);
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ez, 2.0, '+', DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({1, 1, 1}, 2.0, '+', DS_temporary, ez, ex));
    node* cone = as_node(GDS_create_cone({0, 0, 0}, ez, 1.0, s, c, '+', DS_temporary, ex));
    node* ring = as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    node* spindle = as_node(GDS_create_torus({0, 0, 0}, ez, 0.0, 2.0, '+', DS_temporary, ex));
    // The radius is 1 at z = 0 and changes by s / c per unit of z, so it vanishes at z = -c / s,
    // about -1.732.
    const vector apex{0, 0, -c / s};
    const vector none = null_vector;

    struct {
        const char* name;
        node* surface;
        vector q;
        int minima, maxima, singular_minima, singular_maxima;
        vector minimum, maximum;  // null: not checked
        // The tag is 1 where a whole circle of points is equally far, as from the cylinder's axis,
        // and 2 where a whole sphere is. It is compared only when there is a minimum or maximum,
        // so the 0 of the rows with neither is not read.
        int tag;
        vector singular;  // the first singular entry, null: none expected
    } cases[] = {
        {"on the cylinder's axis", cylinder, {0, 0, 5}, 1, 0, 0, 0, {2, 0, 5}, none, 1, none},
        {"the sphere's centre", sphere, {1, 1, 1}, 1, 1, 0, 0, {3, 1, 1}, {-1, 1, 1}, 2, none},
        {"cone axis beyond the apex", cone, {0, 0, -5}, 0, 0, 1, 0, none, none, 0, apex},
        {"cone axis inside the opening", cone, {0, 0, 3}, 1, 0, 0, 1, none, none, 1, apex},
        {"cone apex", cone, apex, 0, 0, 1, 0, none, none, 0, apex},
        {"ring torus axis", ring, {0, 0, 0.5}, 1, 1, 0, 0, none, none, 1, none},
        {"ring torus centre circle", ring, {0, 3, 0}, 1, 1, 0, 0, none, none, 1, none},
        {"spindle of no hole at its centre", spindle, {0, 0, 0}, 1, 1, 0, 0, {2, 0, 0}, {-2, 0, 0}, 2, none},
    };
    for (const auto& k : cases) {
        QSU_analytic_list lists[4] = {};
        ASSERT_EQ(QSU_analytic_distance(&lists[0], &lists[1], &lists[2], &lists[3], k.q, k.surface), 0) << k.name;
        EXPECT_EQ(lists[0].count, k.minima) << k.name;
        EXPECT_EQ(lists[1].count, k.maxima) << k.name;
        EXPECT_EQ(lists[2].count, k.singular_minima) << k.name;
        EXPECT_EQ(lists[3].count, k.singular_maxima) << k.name;
        if (lists[0].count > 0) {
            EXPECT_EQ(lists[0].tags[0], k.tag) << k.name;
            if (!vector_is_null(k.minimum)) {
                EXPECT_LT(gap(lists[0].entries[0]->pvec, k.minimum), 1e-12) << k.name;
            }
            EXPECT_EQ(lists[0].entries[0]->u, NULL_DOUBLE) << k.name << ": not parameterised";
        }
        if (lists[1].count > 0) {
            EXPECT_EQ(lists[1].tags[0], k.tag) << k.name;
            if (!vector_is_null(k.maximum)) {
                EXPECT_LT(gap(lists[1].entries[0]->pvec, k.maximum), 1e-12) << k.name;
            }
        }
        const QSU_analytic_list& singular = lists[2].count > 0 ? lists[2] : lists[3];
        if (!vector_is_null(k.singular) && singular.count > 0) {
            EXPECT_LT(gap(singular.entries[0]->pvec, k.singular), 1e-12) << k.name;
            EXPECT_EQ(singular.tags[0], 0) << k.name;
        }
    }
}

// A major radius of 0 shrinks the centre circle to a point, so a position on the axis gives no
// radial direction to work from, and the surface is the sphere of radius 2 about the origin. The
// heights take in both sides of the centre, a point almost at it and one outside the sphere.
TEST_F(Evaluation, SpindleOfNoHoleGivesFinitePointsOnItsAxis)
{
    node* spindle = as_node(GDS_create_torus({0, 0, 0}, ez, 0.0, 2.0, '+', DS_temporary, ex));
    for (double z : {0.5, -1.0, 1e-6, 3.0}) {
        QSU_analytic_list lists[4] = {};
        ASSERT_EQ(QSU_analytic_distance(&lists[0], &lists[1], &lists[2], &lists[3], {0, 0, z}, spindle), 0);
        for (const auto& list : lists)
            for (int k = 0; k < list.count; ++k) {
                const vector p = list.entries[k]->pvec;
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "z " << z;
                EXPECT_NEAR(gap(p, {0, 0, 0}), 2.0, 1e-9) << "z " << z << ": on the sphere it has become";
            }
    }
}

TEST_F(Evaluation, NonAnalyticSurfacesAreRefusedWithEmptyLists)
{
    // A line along x swept along z is flat, yet it must be refused: the kind of the node decides,
    // not the shape it happens to have.
    node* line = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, ez, '+', DS_temporary));
    // Counts of 5 make the later zeros meaningful, since lists that started empty would pass even
    // if the call never touched them.
    QSU_analytic_list lists[4] = {{5, {}, {}}, {5, {}, {}}, {5, {}, {}}, {5, {}, {}}};
    report_capture capture;
    EXPECT_EQ(QSU_analytic_distance(&lists[0], &lists[1], &lists[2], &lists[3], {1, 2, 3}, swept), 1);
    for (const auto& list : lists) EXPECT_EQ(list.count, 0);
    ASSERT_EQ(capture.all().size(), 1u);
    EXPECT_EQ(capture.all()[0].error_class, ERR_mild_interface);
    EXPECT_EQ(capture.all()[0].format, "*** Surface not analytic ***");
}
