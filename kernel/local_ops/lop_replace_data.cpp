// Replace data of a local operation: its initialisation.
#include <cstring>

#include "kernel/local_ops/lop.h"

replace_data* LOP__init_replace_data(replace_data* rd)
{
    std::memset(static_cast<void*>(rd), 0, sizeof *rd);
    return rd;
}
