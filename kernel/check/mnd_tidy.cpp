// MND_TIDY: the provisional points of a mending run, and the tidying of a
// mended body: its box recomputed, its shells ordered and oriented, stray
// geometry deleted.
#include "kernel/check/mnd.h"

#include "kernel/base/err.h"

void MND__init_body(BODY_s*) { ERR_not_available_yet("MND__init_body"); }

void MND__rebox_body(BODY_s*) { ERR_not_available_yet("MND__rebox_body"); }

bool MND__orient_shells(BODY_s*) { ERR_not_available_yet("MND__orient_shells"); }

void MND__delete_stray_geometry(BODY_s*) { ERR_not_available_yet("MND__delete_stray_geometry"); }

void MND__remove_provisional_points(BODY_s*) { ERR_not_available_yet("MND__remove_provisional_points"); }
