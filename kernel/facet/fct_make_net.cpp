// Net creation for faces and surfaces: not built yet; each raises the
// kernel's "not available yet" failure until the faceter provides it.
#include "kernel/facet/fct.h"

#include "kernel/base/err.h"

fct_net* FCT_ensure_net(node* face) { ERR_not_available_yet("FCT_ensure_net"); }

bool FCT__make_surface_net(fct_net** net, node* surface, interval u, interval v)
{
    ERR_not_available_yet("FCT__make_surface_net");
}

bool FCT__make_face_net(node*, interval, interval, bool) { ERR_not_available_yet("FCT__make_face_net"); }
