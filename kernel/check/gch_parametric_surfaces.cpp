// B-surface checks: the structure of a B-surface in both parameter
// directions, its control points and side degeneracies, and its
// self-intersection test by level. Not built yet: each entry fails with the
// not-available report, so that no surface passes a check it never had.
#include "kernel/check/gch.h"

bool GCH__b_surface(vector*, node*) { ERR_not_available_yet("GCH__b_surface"); }

bool GCH__full_b_surface(vector*, node*, int) { ERR_not_available_yet("GCH__full_b_surface"); }
