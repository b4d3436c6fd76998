// A bicubic Bezier patch with parameters [0, 1]^2: a gently curved sheet
// z = f(x, y) spanning [0, 3] x [0, 3], in the given store. The fixture of
// the point-onto-surface tests and of the estimate-and-relax benchmark.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/maths/gds.h"

#include <vector>

namespace curved_bicubic {

inline node* sheet(int store = DS_temporary)
{
    std::vector<double> v;
    const double heights[4][4] = {{0, 0.3, 0.2, 0}, {0.2, 0.8, 0.6, 0.1}, {0.1, 0.7, 0.9, 0.3}, {0, 0.2, 0.4, 0.2}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) v.insert(v.end(), {double(i), double(j), heights[i][j]});
    const double k[] = {0, 1};
    const int m[] = {4, 4};
    return reinterpret_cast<node*>(GDS_create_b_surface_of_data(3, 3, 4, 4, v.data(), 2, 2, k, k, m, m, false, false,
                                                                false, false, false, 3, '+', store));
}

}  // namespace curved_bicubic
