// Extents of Bezier control polygons in a frame: forward polygons are boxed
// by their control points, polygons that turn back are halved until their
// parts run forward (and then hold the curve more tightly), rational points
// are measured after division by their weight, and scratch beyond the
// stack is returned.
#include "tests/kernel/geometry/eval_fixture.h"

#include <algorithm>
#include <cfloat>
#include <vector>

namespace {

// A frame turned away from the model axes, so that every projection mixes
// coordinates.
struct turned_frame {
    vector axes[3];
    turned_frame()
    {
        const double c = std::cos(0.4), s = std::sin(0.4);
        const double c2 = std::cos(0.9), s2 = std::sin(0.9);
        // A turn about z followed by one about the new x.
        axes[0] = {c, s, 0};
        axes[1] = {-s * c2, c * c2, s2};
        axes[2] = {s * s2, -c * s2, c2};
    }
};

struct extents {
    vector high{-DBL_MAX, -DBL_MAX, -DBL_MAX};
    vector low{DBL_MAX, DBL_MAX, DBL_MAX};
};

vector project(const vector frame[3], vector p) { return {dot(frame[0], p), dot(frame[1], p), dot(frame[2], p)}; }

double binomial(int n, int k)
{
    double b = 1;
    for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
    return b;
}

// The point of the Bezier curve at s in [0, 1], in Bernstein form.
vector bezier_point(const std::vector<double>& polygon, bool rational, double s)
{
    const int dim = rational ? 4 : 3;
    const int n = int(polygon.size()) / dim - 1;
    double sum[4] = {0, 0, 0, 0};
    for (int i = 0; i <= n; ++i) {
        const double b = binomial(n, i) * std::pow(s, i) * std::pow(1 - s, n - i);
        for (int k = 0; k < dim; ++k) sum[k] += b * polygon[i * dim + k];
    }
    const double w = rational ? sum[3] : 1.0;
    return {sum[0] / w, sum[1] / w, sum[2] / w};
}

extents control_point_extents(const std::vector<double>& polygon, bool rational, const vector frame[3])
{
    extents e;
    const int dim = rational ? 4 : 3;
    for (std::size_t i = 0; i + dim <= polygon.size(); i += dim) {
        const double w = rational ? polygon[i + 3] : 1.0;
        const vector y = project(frame, {polygon[i] / w, polygon[i + 1] / w, polygon[i + 2] / w});
        e.high = {std::max(e.high.x, y.x), std::max(e.high.y, y.y), std::max(e.high.z, y.z)};
        e.low = {std::min(e.low.x, y.x), std::min(e.low.y, y.y), std::min(e.low.z, y.z)};
    }
    return e;
}

extents of_polygon(const std::vector<double>& polygon, bool rational, const vector frame[3])
{
    extents e;
    const int count = int(polygon.size()) / (rational ? 4 : 3);
    EXPECT_EQ(QSU_bezier_polygon_extents(&e.high, &e.low, polygon.data(), count, rational, frame), 0);
    return e;
}

bool holds(const extents& e, vector y, double tol = 1e-12)
{
    return y.x <= e.high.x + tol && y.x >= e.low.x - tol && y.y <= e.high.y + tol && y.y >= e.low.y - tol &&
           y.z <= e.high.z + tol && y.z >= e.low.z - tol;
}

// e lies inside f on every axis.
bool within(const extents& e, const extents& f, double tol = 1e-12)
{
    return holds(f, e.high, tol) && holds(f, e.low, tol);
}

double width_sum(const extents& e) { return (e.high.x - e.low.x) + (e.high.y - e.low.y) + (e.high.z - e.low.z); }

int temporary_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

}  // namespace

TEST_F(Evaluation, BezierPolygonExtents)
{
    const turned_frame f;
    const double w = std::sqrt(0.5);
    struct row {
        const char* name;
        std::vector<double> polygon;
        bool rational;
        bool halved;  // whether the answer must be tighter than the control points
    };
    std::vector<double> long_s;  // eleven points, more scratch than the stack holds
    for (int i = 0; i <= 10; ++i) {
        const double t = i / 10.0;
        long_s.insert(long_s.end(), {t + 0.9 * std::sin(2 * std::numbers::pi * t) * ((i % 2) != 0 ? 1 : -1), t, 0.2 * t});
    }
    const row rows[] = {
        {"straight polygon", {0, 0, 0, 1, 1, 0.5, 2.5, 2.5, 1.25, 3, 3, 1.5}, false, false},
        {"polygon of two points", {1, 2, 3, -1, 0, 4}, false, false},
        {"polygon of one point", {1, 2, 3}, false, false},
        {"turning less than a right angle", {0, 0, 0, 1, 0, 0, 1.5, 1, 0, 1.6, 2, 0.3}, false, false},
        {"S-shaped polygon", {0, 0, 0, 2, 1, 0, -1, 1, 0.5, 1, 2, 0.5}, false, true},
        {"folded polygon", {0, 0, 0, 3, 0, 0, 0, 1, 0}, false, true},
        {"coincident points stop the halving", {0, 0, 0, 3, 0, 0, 3, 0, 0, 0, 1, 0}, false, false},
        {"doubly folded polygon", {0, 0, 0, 2, 1, 0, 0, 1, 0.2, 1.8, 0, 0.1}, false, true},
        {"rational quarter circle", {1, 0, 0, 1, w, w, 0, w, 0, 1, 0, 1}, true, true},
        {"rational folded polygon", {0, 0, 0, 1, 6, 0, 0, 2, 0, 1, 0, 1}, true, true},
        {"long polygon turning back", long_s, false, true},
    };
    for (const row& r : rows) {
        const int before = temporary_blocks();
        const extents e = of_polygon(r.polygon, r.rational, f.axes);
        EXPECT_EQ(temporary_blocks(), before) << r.name << ": scratch blocks are freed";
        const extents loose = control_point_extents(r.polygon, r.rational, f.axes);
        EXPECT_TRUE(within(e, loose)) << r.name << ": no wider than the control points";
        if (r.halved) {
            EXPECT_LT(width_sum(e), width_sum(loose) - 1e-6) << r.name << ": halving tightens the box";
        } else {
            EXPECT_NEAR(width_sum(e), width_sum(loose), 1e-12) << r.name << ": boxed by the control points";
        }
        for (int i = 0; i <= 1000; ++i) {
            const vector y = project(f.axes, bezier_point(r.polygon, r.rational, i / 1000.0));
            ASSERT_TRUE(holds(e, y, 1e-9)) << r.name << ": the curve at " << i / 1000.0 << " lies outside";
        }
    }
}

TEST_F(Evaluation, BezierPolygonExtentsOnlyWiden)
{
    // Extents carried between calls keep what they held, and a weight
    // divides its point: (6, 0, 0) of weight 2 is the point (3, 0, 0).
    const vector model[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    vector high{5, 5, 5}, low{-5, -5, -5};
    const double polygon[] = {0, 0, 0, 1, 6, 0, 0, 2, 0, 4, 0, 1};
    QSU_bezier_polygon_extents(&high, &low, polygon, 3, true, model);
    EXPECT_EQ(high.x, 5);
    EXPECT_EQ(low.x, -5);

    high = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
    low = {DBL_MAX, DBL_MAX, DBL_MAX};
    const double line[] = {0, 0, 0, 1, 6, 0, 0, 2};
    QSU_bezier_polygon_extents(&high, &low, line, 2, true, model);
    EXPECT_DOUBLE_EQ(high.x, 3);
    EXPECT_DOUBLE_EQ(low.x, 0);
}
