// Deviation summary of two edges (file label DIS_EDGE_DEVIATION).
#include "kernel/check/dis.h"

DIS_edge_deviation_record* DIS_edge_deviation(EDGE_s*, EDGE_s*, int, double, bool)
{
    ERR_not_available_yet("DIS_edge_deviation");
}

bool DIS_free_edge_deviation(DIS_edge_deviation_record*) { ERR_not_available_yet("DIS_free_edge_deviation"); }
