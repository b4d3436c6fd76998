// Deviation of two tolerant bounded curves (file label DIS_DEVIATION_FUNCTIONS).
#include "kernel/check/dis.h"

DIS_deviation* DIS_curve_deviation(const tol_bounded_curve*, const tol_bounded_curve*, const DIS_deviation_options*)
{
    ERR_not_available_yet("DIS_curve_deviation");
}

bool DIS_free_deviation(DIS_deviation*) { ERR_not_available_yet("DIS_free_deviation"); }

void DIS__fail_relaxation_of_piece(int) {}
