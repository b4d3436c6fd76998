// Leaves of subdivision trees read as start estimates: not built yet; each
// raises the kernel's "not available yet" failure until the subdivision
// tree module provides it. `REL_tree_if_available` lets the estimators go
// on without the tree stage meanwhile.
#include "kernel/solve/rel.h"

#include "kernel/base/err.h"

CNS_tree_t REL_tree_if_available(CNS_tree_t (*build)(node*, int), node* geometry, int control)
{
    ERR_handler_scope handler;
    try {
        return build(geometry, control);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (failure.record.code == ERR_code_not_available) return nullptr;
        ERR_report("REL", "REL_ESTIMATE_REFS", "REL_tree_if_available", ERR_resignal, failure.record.code,
                   "resignalling error $d", failure.record.code);
    }
    return nullptr;
}
