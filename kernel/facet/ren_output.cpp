// Rendering output and views: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"

void REN_view_parts(const TRANSFORM_s* view_transf, REN_view_matrix* parts)
{
    ERR_not_available_yet("REN_view_parts");
}

bool REN_validate_view_matrix(const REN_view_matrix& matrix)
{
    ERR_not_available_yet("REN_validate_view_matrix");
}

void REN_view_record_of_matrix(const REN_view_matrix& matrix, REN_view_record* view)
{
    ERR_not_available_yet("REN_view_record_of_matrix");
}
