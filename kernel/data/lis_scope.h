// A temporary pointer list that belongs to one scope of the caller: made on
// entry, freed on every way out, an unwind included.
#pragma once

#include "kernel/data/lis.h"

class LIS_temporary_list {
public:
    LIS_temporary_list() : list_(LIS_create(LIS_pointer_type, LIS_temporary)) {}
    ~LIS_temporary_list() { LIS_free(list_); }
    LIS_temporary_list(const LIS_temporary_list&) = delete;
    LIS_temporary_list& operator=(const LIS_temporary_list&) = delete;
    LIST_s* get() const { return list_; }

private:
    LIST_s* list_;
};
