// Rendering output and views: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"

bool REN_ask_go_output()
{
    ERR_not_available_yet("REN_ask_go_output");
}

bool REN_ask_table_output()
{
    ERR_not_available_yet("REN_ask_table_output");
}

void REN_set_go_output(bool on)
{
    ERR_not_available_yet("REN_set_go_output");
}

void REN_set_table_output(bool on)
{
    ERR_not_available_yet("REN_set_table_output");
}

void REN_add_facet_item(node* topology, node* transform, int number,
                               const REN_view_record* view, REN_item_list** items)
{
    ERR_not_available_yet("REN_add_facet_item");
}

void REN_facet_items(REN_item_list* items, FCT_control* control)
{
    ERR_not_available_yet("REN_facet_items");
}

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
