// BLE_GUIDE: a guide point for the intersection of two surfaces between
// two points, wanted when both ends are special points of the intersection
// (a terminator, a tangency, a singular or isolated point), where the
// intersector alone may not tell which branch joins them.
//
// Kept true: the guide pair, when answered, lies on both surfaces and on a
// branch of their intersection; nothing of the model changes and the work
// of the branch test is cleared back to its frame mark.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

namespace {

bool special_point(const svec* first, const svec* second)
{
    svec a = *first, b = *second;
    const int kind = ISS_classify_pvec(&a, &b);
    return kind != ISS_pvec_ordinary && kind != ISS_pvec_failure;
}

}  // namespace

bool BLE__guide_between_pvecs(svec* guide_1, svec* guide_2, const svec* start_1, const svec* start_2,
                              const svec* end_1, const svec* end_2)
{
    if (start_1->surface == nullptr || start_2->surface == nullptr) return false;
    if (!special_point(start_1, start_2) || !special_point(end_1, end_2)) return false;

    const vector middle = 0.5 * (start_1->pvec + end_1->pvec);
    REL_two_su_est_s estimate{};
    if (REL_est_parms_on_surface(&estimate.first, start_1->surface, middle, 0, NULL_DOUBLE) == nullptr ||
        REL_est_parms_on_surface(&estimate.second, start_2->surface, middle, 0, NULL_DOUBLE) == nullptr)
        return false;
    svec a{}, b{};
    int status = 0;
    if (!REL_to_two_surfaces(&a, &b, &status, 3, &estimate)) return false;

    // The relaxed point must lie on a branch, not be an isolated contact.
    int code = 0;
    {
        DS_temp_scope frame;
        ISS_segment branch{};
        ISS_svec_pair* isolated = nullptr;
        ISS_svec_pair* terminators = nullptr;
        svec pa = a, pb = b;
        code = ISS_intersect_at_pvec(&branch, &isolated, &terminators, &pa, &pb, null_box, DS_temporary);
    }
    if (code != 0) return false;
    *guide_1 = a;
    *guide_2 = b;
    return true;
}
