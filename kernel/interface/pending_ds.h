// The list operations the interface calls are declared in
// kernel/data/lis.h; this header only includes it.
#pragma once

#include "kernel/data/lis.h"
