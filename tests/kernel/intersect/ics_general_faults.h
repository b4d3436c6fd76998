// Scoped settings of the general curve/surface method for its tests: the
// injected faults and the polyline switch, restored on leaving the scope.
#pragma once

#include "kernel/intersect/ics.h"
#include "kernel/intersect/ics_general.h"

// Injects the faults for one scope.
class injected {
public:
    explicit injected(ICS_general_faults faults) : old_(ICS__set_general_faults(faults)) {}
    ~injected() { ICS__set_general_faults(old_); }
    injected(const injected&) = delete;
    injected& operator=(const injected&) = delete;

private:
    ICS_general_faults old_;
};

class pwl_switch {
public:
    explicit pwl_switch(bool on) : old_(ICS_set_use_pwl(on)) {}
    ~pwl_switch() { ICS_set_use_pwl(old_); }
    pwl_switch(const pwl_switch&) = delete;
    pwl_switch& operator=(const pwl_switch&) = delete;

private:
    bool old_;
};
