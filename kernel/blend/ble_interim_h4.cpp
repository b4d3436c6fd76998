// Interim bodies of the blend fix's phases that are built elsewhere: each
// raises "not available yet", so that the fix reaching one fails plainly.
#include "kernel/blend/ble.h"

int BLE_make_sheets(LIST_s**, LIST_s**, LIST_s*, BODY_s*) { ERR_not_available_yet("BLE_make_sheets"); }

bool BLE__relink(LIST_s**, BODY_s*, LIST_s*, LIST_s*, bool) { ERR_not_available_yet("BLE__relink"); }

bool transfer_loops_to_faces(unsigned char*, LIST_s**, LIST_s**, LIST_s**, LIST_s**, LIST_s*)
{
    ERR_not_available_yet("transfer_loops_to_faces");
}
