// REC: the reader of the earlier modeller's transmit files.
#pragma once

#include "kernel/data/ds.h"

// REC: the earlier modeller's reader; see the receive driver for its
// results.
int REC_part(node** root, void* options, const char* key, int key_length, bool binary);

// The earlier modeller's version reader: 7 when it recognises the file
// (version 100 for its older kind), anything else otherwise.
int REC_version(int* version, const char* key, int key_length, bool binary);
