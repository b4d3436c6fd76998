// Spun surfaces and offsets of spun surfaces by their profile's polyline:
// not built yet, so each raises the kernel's "not available yet" failure.
#include "kernel/facet/pwl.h"

unsigned char triangulate_spun(pwl_approximation*, node*, const uvbox*) { ERR_not_available_yet("triangulate_spun"); }

unsigned char PWL_triangulate_offset_spun(pwl_approximation*, node*, const uvbox*)
{
    ERR_not_available_yet("PWL_triangulate_offset_spun");
}
