// The "DS" lock as a scope, for the node store's source files (internal to
// kernel/data): taken on entry only while kernel threads run, and freed on
// leaving the scope.
#pragma once

#include "kernel/base/pth.h"

class DS__lock_scope {
public:
    explicit DS__lock_scope(const char* routine) : taken_(PTH_thread_system_running)
    {
        if (taken_) PTH_get_lock(PTH_lock_DS, "DS", routine, -1);
    }
    ~DS__lock_scope()
    {
        if (taken_) PTH_free_lock(PTH_lock_DS);
    }
    DS__lock_scope(const DS__lock_scope&) = delete;
    DS__lock_scope& operator=(const DS__lock_scope&) = delete;

private:
    bool taken_;
};
