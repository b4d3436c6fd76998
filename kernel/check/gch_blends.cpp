// Blend checks: blended edges, their self-intersection, and blend bounds.
// Not built yet: each entry fails with the not-available report, so that no
// blend passes a check it never had.
#include "kernel/check/gch.h"

bool GCH_check_blended_edge(node*) { ERR_not_available_yet("GCH_check_blended_edge"); }

bool GCH_full_check_blended_edge(vector*, node*, int) { ERR_not_available_yet("GCH_full_check_blended_edge"); }

bool GCH_check_blend_bound(node*) { ERR_not_available_yet("GCH_check_blend_bound"); }
