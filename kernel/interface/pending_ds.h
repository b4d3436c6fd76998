// List operations that the interface calls and that kernel/data does not
// declare yet. Declarations only; until they are built, their bodies
// (gmu_pending.cpp) raise "not available yet". When kernel/data/lis.h
// declares them, this header goes.
#pragma once

#include "kernel/data/lis.h"

// Copies up to n entries of a real list from the 1-based position `first`
// into `array`; returns the number copied (0 for an invalid position).
int LIS_get_reals(double* array, LIST_s* list, int first, int n);
// The same for the 4-byte entries of integer and tag lists.
int LIS_get_entries(int* array, LIST_s* list, int first, int n);
