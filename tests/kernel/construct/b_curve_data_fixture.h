// Reading back B-curves made by the construction tests: their data, the
// natural range of the knot vector, and the data's point at a parameter.
#pragma once

#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>

inline double distance_between(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

class BCurveData : public DerivedGeometry {
protected:
    static const NURBS_CURVE_s* nurbs(node* b) { return reinterpret_cast<B_CURVE_s*>(b)->nurbs; }
    static interval range_of(node* b)
    {
        const NURBS_CURVE_s* d = nurbs(b);
        const BGE_mult* m = d->knot_mult->mult;
        return {d->knots->knots[BGE_knot_index_from_start(d->degree + 1, d->n_knots, m)],
                d->knots->knots[BGE_knot_index_from_end(d->degree + 1, d->n_knots, m)]};
    }
    // The point of the data at t (a curve's sense ignored): from the right,
    // or from the left at the end of the range.
    static vector data_point(const NURBS_CURVE_s* d, double t)
    {
        vector out[1];
        const bool evaluated = BCU_de_boor_eval(out, d, t, true, 0) == 0 || BCU_de_boor_eval(out, d, t, false, 0) == 0;
        EXPECT_TRUE(evaluated) << "at " << t;
        return out[0];
    }
    static vector data_point(node* b, double t) { return data_point(nurbs(b), t); }
};
