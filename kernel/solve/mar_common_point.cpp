// Intersections of two curves that share a point (file label
// "MAR_COMMON_POINT"): the curve/curve intersector's list with the hits at
// the common point taken out.
//
// Invariants: the caller's head record stays the head of the list; the
// records dropped are those whose two points both lie within `RES_linear`
// of the common point.
#include "kernel/intersect/icc.h"
#include "kernel/maths/res.h"
#include "kernel/solve/mar.h"

namespace {

bool at_point(const cvec* c, vector p)
{
    if (c == nullptr) return false;
    const vector d = c->pvec - p;
    return dot(d, d) <= RES_linear() * RES_linear();
}

}  // namespace

bool MAR_intersect_from_common_point(vector common, bounded_curve first, bounded_curve second, node* surface,
                                     ICC_result* results)
{
    ICC__reset_results(results);
    if (ICC_intersect_bcurves(results, first, second, surface, null_box, nullptr) != ICC_isolated_points) {
        ICC_free_results(results);
        return false;
    }
    // Copy the records away from the common point to the front of the list.
    ICC_result kept;
    ICC__reset_results(&kept);
    int n = 0;
    for (ICC_result* r = results; r != nullptr && r->cvec_1 != nullptr; r = r->next)
        if (!at_point(r->cvec_1, common) || !at_point(r->cvec_2, common)) {
            ICC_add_result(&kept, r->cvec_1, r->cvec_2, r->at_ends, r->crossing, r->position_1, r->position_2);
            ++n;
        }
    ICC_free_results(results);
    if (n == 0) return false;
    *results = kept;
    return true;
}
