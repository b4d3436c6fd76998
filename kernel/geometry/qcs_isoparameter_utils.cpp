// QCS_ISOPARAMETER_UTILS: isoparameter records of bounded curves.
//
// Interim: the enquiry below belongs to the isoparameter records, which are
// not built in this tree yet; it raises the kernel's "not available yet"
// failure until they are.
#include "kernel/geometry/qcs.h"

bool QCS_bcurve_uv_box(QCS_isoparm*, const QCS_isoparm_query*) { ERR_not_available_yet("QCS_bcurve_uv_box"); }
