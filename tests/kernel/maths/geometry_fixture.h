// A started node store and resolution for the tests of geometry nodes and
// transforms, with helpers to make transforms from plain values and to run
// code that may raise a kernel failure.
#pragma once

#include "kernel/base/err.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/data/node_store_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

class Geometry : public NodeStore {
protected:
    void SetUp() override
    {
        NodeStore::SetUp();
        RES_init(2);
        RES_set_length_scale(RES_default_linear, false, -1);
        ASSERT_EQ(RES_init(1), 1);
    }

    // A temporary transform of the given parts, classified (null when
    // refused).
    static TRANSFORM_s* make(const double* r, vector t = {0, 0, 0}, double s = 1.0)
    {
        return GTR_create_general(t, r, s, DS_temporary, null_vector, NULL_DOUBLE);
    }

    // The code of the kernel failure raised by fn, or -1 when none.
    template <class Fn>
    static int raised(Fn&& fn)
    {
        return ERR_protect(
            [&] {
                fn();
                return -1;
            },
            [](const ERR_record& r) { return r.code; });
    }
};

inline constexpr double identity_matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A quarter turn about z: x to y.
inline constexpr double quarter_turn_z[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
// The mirror in the plane x = 0.
inline constexpr double mirror_x[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
// A shear of x along y.
inline constexpr double shear_xy[9] = {1, 0.5, 0, 0, 1, 0, 0, 0, 1};

inline double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}
