// Face reversal of general bodies: not built yet; each raises the kernel's
// "not available yet" failure until its module provides it.
#include "kernel/model/eul.h"

#include "kernel/base/err.h"

void EUL_reverse_faces(int, FACE_s* const*)
{
    ERR_not_available_yet("EUL_reverse_faces");
}

void EUL_reverse_faces_and_nodes(int, FACE_s* const*, int, node* const*)
{
    ERR_not_available_yet("EUL_reverse_faces_and_nodes");
}
