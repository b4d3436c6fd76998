// What a call raised, for a test's message: "" when it ran through, else
// the routine that raised the failure and its code.
#pragma once

#include "kernel/base/err.h"

#include <string>

template <class Fn>
inline std::string construct_failure_raised(Fn&& fn)
{
    return ERR_protect(
        [&] {
            fn();
            return std::string();
        },
        [](const ERR_record& r) { return std::string(r.routine) + " raised code " + std::to_string(r.code); });
}
