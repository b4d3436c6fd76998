// The faceter's output tables: not built yet; each raises the kernel's
// "not available yet" failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT_init_output_tables(const int flags[FCT_n_tables])
{
    ERR_not_available_yet("FCT_init_output_tables");
}

FCT_work_lists* FCT_ask_output_tables()
{
    ERR_not_available_yet("FCT_ask_output_tables");
}
