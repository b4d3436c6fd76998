// Knot removal from B-spline curves: knots inserted exactly come out again
// for every degree and multiplicity, needed knots stay, weights take part
// in the distances, malformed arrays are refused untouched, work memory is
// released; and the removal steps driven by hand as the driver drives them.
#include "kernel/geometry/bcu.h"

#include "tests/kernel/geometry/geometry_fixture.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// A curve in the arrays' form: vertices (rows of dim), distinct knots and
// multiplicities.
struct curve_arrays {
    int degree;
    int dim;
    std::vector<double> vertices;
    std::vector<double> knots;
    std::vector<BGE_mult> mults;
    int n_vertices() const { return static_cast<int>(vertices.size()) / dim; }
};

std::vector<double> expanded(const curve_arrays& c)
{
    std::vector<double> u;
    for (std::size_t i = 0; i < c.knots.size(); ++i) u.insert(u.end(), c.mults[i], c.knots[i]);
    return u;
}

void set_expanded(curve_arrays* c, const std::vector<double>& u)
{
    c->knots.clear();
    c->mults.clear();
    for (double t : u) {
        if (!c->knots.empty() && c->knots.back() == t) {
            ++c->mults.back();
        } else {
            c->knots.push_back(t);
            c->mults.push_back(1);
        }
    }
}

// Boehm's insertion of t once: the reference the removal must undo.
curve_arrays inserted(const curve_arrays& c, double t)
{
    const int p = c.degree, dim = c.dim, n = c.n_vertices();
    std::vector<double> u = expanded(c);
    int k = p;
    while (!(u[k] <= t && t < u[k + 1])) ++k;
    curve_arrays out = c;
    out.vertices.assign(static_cast<std::size_t>(n + 1) * dim, 0.0);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j < dim; ++j) {
            double value = 0.0;
            if (i <= k - p) {
                value = c.vertices[i * dim + j];
            } else if (i >= k + 1) {
                value = c.vertices[(i - 1) * dim + j];
            } else {
                const double a = (t - u[i]) / (u[i + p] - u[i]);
                value = a * c.vertices[i * dim + j] + (1 - a) * c.vertices[(i - 1) * dim + j];
            }
            out.vertices[i * dim + j] = value;
        }
    u.insert(u.begin() + k + 1, t);
    set_expanded(&out, u);
    return out;
}

// A clamped Bezier curve of the degree with pseudo-random vertices.
curve_arrays bezier(int degree, int dim, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    curve_arrays c{degree, dim, {}, {0.0, 1.0}, {static_cast<BGE_mult>(degree + 1), static_cast<BGE_mult>(degree + 1)}};
    for (int i = 0; i < (degree + 1) * dim; ++i) c.vertices.push_back(coordinate(random));
    return c;
}

// A clamped curve with simple interior knots 1, 2, ... and pseudo-random
// vertices: every interior knot is needed.
curve_arrays random_curve(int degree, int n_vertices, int dim, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    curve_arrays c{degree, dim, {}, {}, {}};
    const int interior = n_vertices - degree - 1;
    c.knots.push_back(0);
    c.mults.push_back(static_cast<BGE_mult>(degree + 1));
    for (int i = 1; i <= interior; ++i) c.knots.push_back(i), c.mults.push_back(1);
    c.knots.push_back(interior + 1);
    c.mults.push_back(static_cast<BGE_mult>(degree + 1));
    for (int i = 0; i < n_vertices * dim; ++i) c.vertices.push_back(coordinate(random));
    return c;
}

struct removal {
    bool removed;
    int n_vertices;
    int n_knots;
    curve_arrays after;
};

removal remove_knots(const curve_arrays& c, double tolerance)
{
    removal r{false, -1, -1, c};
    r.removed = BCU_remove_knots(&r.n_vertices, &r.n_knots, r.after.vertices.data(), r.after.knots.data(),
                                 r.after.mults.data(), c.n_vertices(), static_cast<int>(c.knots.size()), c.degree,
                                 c.dim, tolerance);
    return r;
}

// At tolerance 1e-6 the curve is refused: nothing removed, the counts and
// the arrays as given.
void expect_refused_untouched(const curve_arrays& c)
{
    const removal r = remove_knots(c, 1e-6);
    EXPECT_FALSE(r.removed);
    EXPECT_EQ(r.n_vertices, c.n_vertices());
    EXPECT_EQ(r.n_knots, static_cast<int>(c.knots.size()));
    EXPECT_EQ(r.after.vertices, c.vertices);
    EXPECT_EQ(r.after.knots, c.knots);
    EXPECT_EQ(r.after.mults, c.mults);
}

double largest_gap(const std::vector<double>& a, const std::vector<double>& b, std::size_t count)
{
    double gap = 0.0;
    for (std::size_t i = 0; i < count; ++i) gap = std::max(gap, std::fabs(a[i] - b[i]));
    return gap;
}

class KnotRemoval : public GeometryEnquiry {
protected:
    static int live_blocks()
    {
        DS_statistics_t s;
        DS_statistics(&s);
        return s.temporary_blocks;
    }
};

}  // namespace

TEST_F(KnotRemoval, InsertedKnotsComeOutAgainForEveryDegreeAndMultiplicity)
{
    for (int degree = 1; degree <= 6; ++degree)
        for (int copies = 1; copies <= degree; ++copies) {
            SCOPED_TRACE("degree " + std::to_string(degree) + ", " + std::to_string(copies) + " copies");
            const curve_arrays original = bezier(degree, 3, 17u * degree + copies);
            curve_arrays raised = original;
            for (int k = 0; k < copies; ++k) raised = inserted(raised, 0.37);
            ASSERT_EQ(raised.n_vertices(), degree + 1 + copies);
            const int blocks = live_blocks();
            const removal r = remove_knots(raised, 1e-9);
            EXPECT_EQ(live_blocks(), blocks) << "work memory released";
            EXPECT_TRUE(r.removed);
            ASSERT_EQ(r.n_vertices, original.n_vertices());
            ASSERT_EQ(r.n_knots, 2);
            EXPECT_LE(largest_gap(r.after.vertices, original.vertices, original.vertices.size()), 1e-12);
            EXPECT_EQ(r.after.knots[1], 1.0);
            EXPECT_EQ(r.after.mults[1], degree + 1);
        }
}

TEST_F(KnotRemoval, ManyVerticesAndWideRowsUseWorkMemoryAlike)
{
    // 23 vertices (marks in work memory) and, at degree 6, pass rows of
    // 8 x 3 doubles (pass buffers in work memory): the knot inserted comes
    // out, every needed knot stays.
    for (const int degree : {3, 6}) {
        SCOPED_TRACE("degree " + std::to_string(degree));
        const curve_arrays original = random_curve(degree, 22, 3, 5u + degree);
        const curve_arrays raised = inserted(original, 2.5);
        ASSERT_GT(raised.n_vertices(), 20);
        const int blocks = live_blocks();
        const removal r = remove_knots(raised, 1e-9);
        EXPECT_EQ(live_blocks(), blocks) << "work memory released";
        EXPECT_TRUE(r.removed);
        ASSERT_EQ(r.n_vertices, original.n_vertices());
        ASSERT_EQ(r.n_knots, static_cast<int>(original.knots.size()));
        EXPECT_LE(largest_gap(r.after.vertices, original.vertices, original.vertices.size()), 1e-12);
        EXPECT_EQ(std::vector<double>(r.after.knots.begin(), r.after.knots.begin() + r.n_knots), original.knots);
    }
}

TEST_F(KnotRemoval, NeededKnotsAndDisagreeingWeightsStay)
{
    struct case_t {
        const char* name;
        curve_arrays curve;
    };
    // A rational cubic (x w, y w, z w, w) with a knot inserted; then the
    // weight of a new vertex is changed by itself: the weighted coordinates
    // still agree, the weight does not.
    curve_arrays rational = bezier(3, 4, 99u);
    for (int i = 0; i < 4; ++i) rational.vertices[i * 4 + 3] = 1.0 + 0.25 * i;
    rational = inserted(rational, 0.5);
    rational.vertices[2 * 4 + 3] += 1e-3;
    const std::vector<case_t> cases = {
        {"random vertices: every interior knot needed", random_curve(3, 8, 3, 3u)},
        {"a weight that disagrees", rational},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused_untouched(c.curve);
    }
}

TEST_F(KnotRemoval, DegreeOneVertexOnItsSegment)
{
    // Knots 0, 0, 1, 3, 3: the middle vertex at the knot ratio 1/3 between
    // its neighbours goes; one off the segment stays.
    curve_arrays on{1, 2, {0, 0, 1, 1, 3, 3}, {0, 1, 3}, {2, 1, 2}};
    const removal r = remove_knots(on, 1e-9);
    EXPECT_TRUE(r.removed);
    EXPECT_EQ(r.n_vertices, 2);
    EXPECT_EQ(r.n_knots, 2);
    EXPECT_EQ(std::vector<double>(r.after.vertices.begin(), r.after.vertices.begin() + 4),
              (std::vector<double>{0, 0, 3, 3}));
    curve_arrays off = on;
    off.vertices[3] += 1e-3;
    EXPECT_FALSE(remove_knots(off, 1e-6).removed);
}

TEST_F(KnotRemoval, MalformedArraysAreRefusedUntouched)
{
    curve_arrays good = inserted(bezier(3, 3, 7u), 0.5);
    struct case_t {
        const char* name;
        curve_arrays curve;
    };
    std::vector<case_t> cases;
    curve_arrays c = good;
    c.mults[1] = 2;
    cases.push_back({"multiplicities summing past n_vertices + p + 1", c});
    c = good;
    c.knots[1] = 1.5;
    cases.push_back({"knots not increasing", c});
    c = good;
    c.degree = 0;
    cases.push_back({"degree 0", c});
    c = good;
    c.mults[0] = -1;
    c.mults[1] = 6;
    cases.push_back({"a negative multiplicity", c});
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.name);
        expect_refused_untouched(k.curve);
    }
    EXPECT_FALSE(remove_knots(bezier(3, 3, 1u), 1e-6).removed) << "one span: no candidate";
}

// ---------------------------------------------------------------------------
// The steps driven by hand, as the driver drives them for a cubic

TEST_F(KnotRemoval, StepsForOneCopyOfACubicKnot)
{
    // s = 1: r = 4, F = 1, L = 3, m = 2; forward 1..2, backward 3..2; the
    // commit gets a_1 and b_1.
    const curve_arrays original = bezier(3, 3, 11u);
    curve_arrays c = inserted(original, 0.5);
    ASSERT_EQ(c.mults, (std::vector<BGE_mult>{4, 1, 4}));
    std::vector<unsigned char> marks(5, 0);
    double forward[15], backward[15];
    int count = 0;
    EXPECT_EQ(BGE__removal_points_one_side(&count, forward, 1, 2, c.vertices.data(), marks.data(), 0.5, c.knots.data(),
                                           c.mults.data(), 4, 3, 0),
              2);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(BGE__removal_points_one_side(&count, backward, 3, 2, c.vertices.data(), marks.data(), 0.5,
                                           c.knots.data(), c.mults.data(), 4, 3, 1),
              2);
    EXPECT_EQ(BGE__commit_knot_removal(c.vertices.data(), marks.data(), c.mults.data(), forward + 3, backward + 3, 2, 1,
                                       3, 1e-9),
              1);
    EXPECT_EQ(c.mults[1], 0);
    EXPECT_EQ(marks, (std::vector<unsigned char>{0, 0, 1, 0, 0}));
    std::vector<double> live;
    for (int row = 0; row < 5; ++row)
        if (marks[row] == 0) live.insert(live.end(), c.vertices.begin() + row * 3, c.vertices.begin() + row * 3 + 3);
    EXPECT_LE(largest_gap(live, original.vertices, 12), 1e-12);
}

TEST_F(KnotRemoval, StepsRefuseATripleKnotAtAKink)
{
    // Two cubic Bezier pieces meeting at an angle at 0.5 (multiplicity 3):
    // s = 3, r = 6, F = L = m = 3; the commit gets a_0 and b_0.
    curve_arrays c{3, 3, {0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 3, 1, 0, 3, 2, 0, 3, 3, 0}, {0, 0.5, 1}, {4, 3, 4}};
    const curve_arrays before = c;
    std::vector<unsigned char> marks(7, 0);
    double forward[15], backward[15];
    int count = 0;
    BGE__removal_points_one_side(&count, forward, 3, 3, c.vertices.data(), marks.data(), 0.5, c.knots.data(),
                                 c.mults.data(), 4, 3, 0);
    EXPECT_EQ(count, 1);
    BGE__removal_points_one_side(&count, backward, 3, 3, c.vertices.data(), marks.data(), 0.5, c.knots.data(),
                                 c.mults.data(), 4, 3, 1);
    EXPECT_EQ(BGE__commit_knot_removal(c.vertices.data(), marks.data(), c.mults.data(), forward, backward, 3, 1, 3,
                                       1e-6),
              0);
    EXPECT_EQ(c.vertices, before.vertices);
    EXPECT_EQ(c.mults, before.mults);
    EXPECT_EQ(marks, std::vector<unsigned char>(7, 0));
    EXPECT_EQ(&BCU__accept_even_removal, &BGE__commit_knot_removal) << "one step under both names";
}

TEST_F(KnotRemoval, StepsRefuseAPassThatCannotReachItsEnd)
{
    // An end behind the fixed neighbour for the side (or a position before
    // the first row) has no walk: nothing is computed or written.
    const curve_arrays c = inserted(bezier(3, 3, 11u), 0.5);
    const std::vector<unsigned char> marks(5, 0);
    struct pass_case {
        int start, end, side;
    };
    const pass_case cases[] = {{3, 1, 0}, {2, 0, 0}, {1, 4, 1}, {2, 5, 1}, {0, 1, 0}, {1, -1, 1}};
    for (const pass_case& pc : cases) {
        double out[15];
        std::fill(out, out + 15, -7.0);
        int count = 99;
        EXPECT_EQ(BGE__removal_points_one_side(&count, out, pc.start, pc.end, c.vertices.data(), marks.data(), 0.5,
                                               c.knots.data(), c.mults.data(), 4, 3, pc.side),
                  -1)
            << pc.start << " to " << pc.end << " side " << pc.side;
        EXPECT_EQ(count, 0);
        EXPECT_TRUE(std::all_of(out, out + 15, [](double v) { return v == -7.0; }));
    }
}
