// Boxes from cached surface approximations: the offset surfaces' regional
// boxes ask the calling thread's cached approximation for a tighter box.
#include "kernel/facet/pwl.h"

#include "kernel/base/pth.h"
#include "kernel/maths/vec.h"

bool PWL_surface_region_box(box* out, void* approximation, interval u, interval v)
{
    *out = null_box;
    if (approximation == nullptr) return false;
    const pwl_approximation* mine = static_cast<pwl_approximation* const*>(approximation)[PTH_self()];
    if (mine == nullptr || mine->geometry == nullptr || PWL_is_curve_approximation(mine)) return false;
    *out = PWL_box_of_approximation_region(mine, u.low, u.high, v.low, v.high);
    return out->x.high != NULL_DOUBLE;
}
