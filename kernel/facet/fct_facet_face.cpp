// The face and shell roads of the faceter: not built yet; each raises the
// kernel's "not available yet" failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

void FCT_facet_face(node* face, node* transform, int index, const REN_view_record* view, bool alone)
{
    ERR_not_available_yet("FCT_facet_face");
}

fct_net* FCT__facet_face_for_mas(node* face) { ERR_not_available_yet("FCT__facet_face_for_mas"); }

void FCT_facet_shell_with_threads(node* shell, node* transform, int index)
{
    ERR_not_available_yet("FCT_facet_shell_with_threads");
}

void FCT_facet_face_set_with_threads(REN_facet_entry* faces, node* transform)
{
    ERR_not_available_yet("FCT_facet_face_set_with_threads");
}
