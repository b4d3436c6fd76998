// Parameter estimates on silhouette curves: not built yet; raises the
// kernel's "not available yet" failure until its module provides it.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

double REL_est_parm_on_silhouette(int*, node*, const cvec*, vector)
{
    ERR_not_available_yet("REL_est_parm_on_silhouette");
}
