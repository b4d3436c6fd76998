// Whether homogeneous control points carry equal weights, judged in model
// space: a spread of weights matters only as far as the points it scales lie
// apart, so the spread times the largest distance of a point from the
// centroid is compared with the linear resolution.
#include "kernel/facet/ren.h"

#include "kernel/data/ds.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

bool REN_weights_equal(const double* points, int count)
{
    if (count <= 0) return true;
    // Cartesian points: on the stack up to 36, else in a work array freed on
    // return.
    struct work_array {
        void* block = nullptr;
        ~work_array()
        {
            if (block != nullptr) DS_free(block);
        }
    } work;
    vector small[36];
    vector* cartesian = small;
    if (count > 36) {
        work.block = DS_alloc(static_cast<int>(sizeof(vector)) * count, 2, nullptr);
        cartesian = static_cast<vector*>(work.block);
    }
    double low = points[3], high = points[3];
    vector centroid{0, 0, 0};
    for (int i = 0; i < count; ++i) {
        const double* p = points + 4 * i;
        const double w = p[3];
        if (w == 0.0) return false;
        low = std::min(low, w);
        high = std::max(high, w);
        cartesian[i] = {p[0] / w, p[1] / w, p[2] / w};
        centroid = centroid + cartesian[i];
    }
    centroid = (1.0 / count) * centroid;
    double largest = 0.0;
    for (int i = 0; i < count; ++i) {
        const vector d = cartesian[i] - centroid;
        largest = std::max(largest, std::sqrt(dot(d, d)));
    }
    return (high - low) * largest <= RES_linear();
}
