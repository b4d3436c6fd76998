// MOD: the modelling module's services over the node store. This header
// holds the partition maker.
#pragma once

#include "kernel/data/ds.h"

// Makes a new PARTITION with its model data (ROLL_DATA for the session's
// option partition, WORLD otherwise), its first PMARK (id 1, no delta) and
// its three chain heads, and links it into the UNIVERSE: as the first
// partition when there is none, else right after the first. A WORLD is made
// alive. Null when memory ran out (reported by the node store).
PARTITION_s* MOD_make_partition(bool is_option_partition);
