// Interim bodies of blending services that other parts of the blend code
// call and that are built with the parts still to come: each raises "not
// available yet", so that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"

bool transfer_loops_to_faces(unsigned char*, LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s*)
{
    ERR_not_available_yet("transfer_loops_to_faces");
}
