// Interim body: imprinting a trimmed curve on a face is not built yet.
#include "kernel/local_ops/lop.h"

#include "kernel/base/err.h"

bool LOP_imprint_trimmed_curve(LIST_s*, TRIMMED_CURVE_s*, FACE_s*, double)
{
    ERR_not_available_yet("LOP_imprint_trimmed_curve");
}
