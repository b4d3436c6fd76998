// Interim bodies of routines the draft of faces calls before they exist:
// each reports itself not available yet (unwinding), never a result.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

int LOP_replace_faces(replace_data*, BODY_s*, LIST_s*, int, double, int) { ERR_not_available_yet("LOP_replace_faces"); }

void LOP__draft_sheet_boundary(replace_data*, LIST_s*, BODY_s*) { ERR_not_available_yet("LOP__draft_sheet_boundary"); }
