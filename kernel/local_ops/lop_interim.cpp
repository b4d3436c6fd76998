// Interim body of the sheet-boundary step of the draft of faces, which is
// not built yet: it reports itself not available (unwinding), never a
// result.
#include "kernel/base/err.h"
#include "kernel/local_ops/lop.h"

void LOP__draft_sheet_boundary(replace_data*, LIST_s*, BODY_s*) { ERR_not_available_yet("LOP__draft_sheet_boundary"); }
