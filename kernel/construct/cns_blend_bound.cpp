// The boundary of a blend on one of its surfaces (not built yet).
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"

node* CNS_blend_bound(int*, node*, node*, node*, const vector*, int) { ERR_not_available_yet("CNS_blend_bound"); }
