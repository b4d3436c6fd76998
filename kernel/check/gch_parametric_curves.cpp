// Checks of B-curves, composite curves and their segments, and SP-curves:
// not built yet. Each raises the kernel's "not available yet" failure until
// the parametric curve checks provide it.
#include "kernel/check/gch.h"

bool GCH__b_curve(vector*, node*, bool) { ERR_not_available_yet("GCH__b_curve"); }

bool GCH__full_b_curve(vector*, node*, int) { ERR_not_available_yet("GCH__full_b_curve"); }

bool GCH__cpc(vector*, node*) { ERR_not_available_yet("GCH__cpc"); }

bool GCH__full_cpc(vector*, node*, int) { ERR_not_available_yet("GCH__full_cpc"); }

bool GCH__paracurve(node*) { ERR_not_available_yet("GCH__paracurve"); }

bool GCH__sp_curve(vector*, node*) { ERR_not_available_yet("GCH__sp_curve"); }

bool GCH__full_sp_curve(vector*, node*, int) { ERR_not_available_yet("GCH__full_sp_curve"); }
