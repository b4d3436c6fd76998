// Extents of a Bezier control polygon in an axis frame: the largest and
// smallest projection of its control points on each frame axis. A control
// polygon holds its curve (or patch row), so the extents bound it; where
// the polygon turns back on itself the bound is loose, so such a polygon is
// halved by de Casteljau subdivision until every part runs forward.
//
// Invariants:
// - The extents are only ever widened: every point projected lies within
//   them afterwards, whether the polygon was halved or not.
// - Halving works on the stored form (homogeneous for a rational polygon);
//   points are divided by their weight only to be measured or projected.
// - Scratch for the halves lives on the stack up to `stack_doubles` and in
//   temporary blocks beyond, freed on every exit.
// - Halving stops after `deepest_halving` levels, where the part is boxed
//   by its control points as it stands, so any polygon ends in a bounded
//   number of steps.
#include "kernel/geometry/qsu.h"

#include "kernel/data/ds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int stack_doubles = 24;

// Each halving at least halves the legs of the part that still turns back,
// so well before this depth its legs fall within `RES_linear` for any
// polygon inside the modelling size.
constexpr int deepest_halving = 64;

// Doubles on the stack up to `stack_doubles`, else a temporary block.
class scratch {
public:
    explicit scratch(int n)
    {
        if (n > stack_doubles) {
            block_ = static_cast<double*>(DS_alloc(n * int(sizeof(double)), 2, nullptr));
            data_ = block_;
        }
    }
    ~scratch()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    scratch(const scratch&) = delete;
    scratch& operator=(const scratch&) = delete;
    double* data() { return data_; }

private:
    double stack_[stack_doubles] = {};
    double* block_ = nullptr;
    double* data_ = stack_;
};

double snapped(double x) { return std::fabs(x) < RES_small ? 0.0 : x; }

vector cartesian_point(const double* polygon, int i, bool rational)
{
    const double* p = polygon + i * (rational ? 4 : 3);
    if (!rational) return {p[0], p[1], p[2]};
    return {p[0] / p[3], p[1] / p[3], p[2] / p[3]};
}

vector leg_between(vector a, vector b)
{
    const vector d = b - a;
    return {snapped(d.x), snapped(d.y), snapped(d.z)};
}

// De Casteljau subdivision at parameter 1/2 in the stored form.
void bezier_polygon_halve(double* left, double* right, const double* polygon, bool rational, int count)
{
    const int dim = rational ? 4 : 3;
    for (int k = 0; k < count * dim; ++k) left[k] = polygon[k];
    const int last = count - 1;
    for (int k = 0; k < dim; ++k) right[last * dim + k] = left[last * dim + k];
    for (int i = 1; i < count; ++i) {
        for (int j = last; j >= i; --j)
            for (int k = 0; k < dim; ++k) left[j * dim + k] = 0.5 * (left[j * dim + k] + left[(j - 1) * dim + k]);
        for (int k = 0; k < dim; ++k) right[(last - i) * dim + k] = left[last * dim + k];
    }
}

void bezier_polygon_box(vector* largest, vector* smallest, const double* polygon, int count, bool rational,
                        const vector frame[3])
{
    for (int i = 0; i < count; ++i) {
        const vector p = cartesian_point(polygon, i, rational);
        const double y[3] = {dot(frame[0], p), dot(frame[1], p), dot(frame[2], p)};
        double* high[3] = {&largest->x, &largest->y, &largest->z};
        double* low[3] = {&smallest->x, &smallest->y, &smallest->z};
        for (int j = 0; j < 3; ++j) {
            if (y[j] > *high[j]) *high[j] = y[j];
            if (y[j] < *low[j]) *low[j] = y[j];
        }
    }
}

// Whether some pair of consecutive legs turns by more than a right angle
// before any leg falls within `RES_linear`.
bool turns_back(const double* polygon, int count, bool rational)
{
    if (count < 3) return false;
    const double tol = RES_linear();
    const double angular = RES_angular();
    vector a = leg_between(cartesian_point(polygon, 0, rational), cartesian_point(polygon, 1, rational));
    double la = std::sqrt(dot(a, a));
    if (la <= tol) return false;
    for (int i = 2; i < count; ++i) {
        const vector b = leg_between(cartesian_point(polygon, i - 1, rational), cartesian_point(polygon, i, rational));
        const double lb = std::sqrt(dot(b, b));
        if (lb <= tol) return false;
        if (dot(a, b) < angular * la * lb) return true;
        a = b;
        la = lb;
    }
    return false;
}

void widen_by_polygon(vector* largest, vector* smallest, const double* polygon, int count, bool rational,
                      const vector frame[3], int depth)
{
    if (depth >= deepest_halving || !turns_back(polygon, count, rational)) {
        bezier_polygon_box(largest, smallest, polygon, count, rational, frame);
        return;
    }
    const int n = count * (rational ? 4 : 3);
    scratch left(n), right(n);
    bezier_polygon_halve(left.data(), right.data(), polygon, rational, count);
    widen_by_polygon(largest, smallest, left.data(), count, rational, frame, depth + 1);
    widen_by_polygon(largest, smallest, right.data(), count, rational, frame, depth + 1);
}

}  // namespace

int QSU_bezier_polygon_extents(vector* largest, vector* smallest, const double* polygon, int count, bool rational,
                               const vector frame[3])
{
    if (count > 0) widen_by_polygon(largest, smallest, polygon, count, rational, frame, 0);
    return 0;
}
