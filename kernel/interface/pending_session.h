// Services that the older interface and the part-transfer interface call
// and that no header of their module declares yet: the geometry checker's
// box test and the earlier modeller's version reader. Declarations only;
// until their modules are built, their bodies
// (session_pending.cpp) raise "not available yet". Each declaration moves to
// its module's header when that module lands.
#pragma once

#include "kernel/data/ds.h"

// GCH (geometry checker): the box test for dimension type 0; true when the
// box passes.
bool GCH__box(const box& b, int dimension_type);

// The reader of the earlier modeller's transmit files: 7 when it recognises
// the file (version 100 for its older kind), anything else otherwise.
int REC_version(int* version, const char* key, int key_length, bool binary);
