// Parameter properties of PE curves: which surface parameter a
// parameter-line PE curve runs along. The internal data's integer array is
// file data: a missing or empty array counts as the curve holding v.
#include "kernel/geometry/qcu.h"

int QCU_pe_parm_line_direction(PE_CURVE_s* curve)
{
    const node* data = curve->data;
    if (data == nullptr || DS_node_type(data) != INT_PE_DATA_nt) return 2;
    const INT_VALUES_s* ints = reinterpret_cast<const INT_PE_DATA_s*>(data)->int_array;
    if (ints == nullptr || DS_variable_length(ints) < 1) return 2;
    return ints->values[0] == 0 ? 1 : 2;
}
