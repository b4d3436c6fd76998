// Interim bodies of blending services that other parts of the blend code
// call and that are built with the parts still to come: each raises "not
// available yet", so that a caller reaching one fails plainly.
#include "kernel/blend/ble.h"



