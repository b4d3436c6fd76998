// DS_INIT: the start and stop of the data structure.
//
// The start takes the frustrum once more, then the node classes, the error
// module, the storage allocator, temporary and permanent memory, frees every
// traversal bit, then the node-type table, the schema archive, tags, the
// user-field types, the binary receive and transmit buffers and the
// UNIVERSE, in that order, stopping at the first that fails. The stop
// undoes them in reverse order of dependence and gives the frustrum back, so
// that every hunk of memory returns to it.
//
// Invariants: the node-type table is built exactly while the data structure
// is started; a start that fails part way gives back what it took, the
// frustrum's start included, before it answers 3.
//
// States: stopped --DS_init(1)--> started --DS_init(2)--> stopped.
#include "kernel/interface/stamod.h"

#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/base/err.h"
#include "kernel/interface/init.h"
#include "kernel/transfer/ds.h"
#include "frustrum/fru.h"

namespace {

bool ds_started = false;

}  // namespace

bool DS_is_started()
{
    return ds_started;
}

namespace {

// Stops every part of the data structure and gives the frustrum back; each
// part's stop is harmless when that part did not start.
void stop_parts()
{
    DS__init_universe(INIT_stop);
    DS__xmt_bin_reset(INIT_stop);
    DS__rcv_bin_init(INIT_stop);
    DS__US_init(INIT_stop);
    DS__sch_init(INIT_stop);
    DS_free_table();
    DS_PM_init(INIT_stop);
    DS__TM_init(INIT_stop);
    DS__SA_init(INIT_stop);
    DS_class_init(INIT_stop);
    int status = 0;
    FSTOP(&status);
    if (status != 0) {
        ERR_report("DS", "DS_INIT", "DS_init", ERR_mild_internal, 0, "FSTOP returned error %d", status);
    }
}

bool start_parts()
{
    if (DS_class_init(INIT_start) == INIT_failed) return false;
    if (INIT_start_module(INIT_ERR, INIT_start) == INIT_failed) return false;
    if (DS__SA_init(INIT_start) == INIT_failed) return false;
    if (DS__TM_init(INIT_start) == INIT_failed) return false;
    if (DS_PM_init(INIT_start) == INIT_failed) return false;
    // No traversal bit or traversal copy of an earlier session survives.
    DS__traverse_reset();
    DS_init_table();
    DS__register_print_escapes();
    // The schema-archive start also registers the "node_type" escape.
    if (DS__sch_init(INIT_start) == INIT_failed) return false;
    if (DS__init_tags() == nullptr) return false;
    DS_set_user_field_types(nullptr, 0);
    if (DS__US_init(INIT_start) == INIT_failed) return false;
    if (DS__rcv_bin_init(INIT_start) == INIT_failed) return false;
    // The binary transmit channel starts closed: the stop closed one an
    // earlier session left open.
    if (DS__xmt_bin_reset(INIT_start) == INIT_failed) return false;
    DS__xmt_init();
    return DS__init_universe(INIT_start) != INIT_failed;
}

}  // namespace

int DS_init(int action)
{
    if (action == INIT_start) {
        if (ds_started) return INIT_already_started;
        INIT_common_start_steps();
        int status = 0;
        FRU_start(&status);
        if (status != 0) return INIT_failed;
        // A start that fails part way, by an answer or by unwinding, gives
        // back what it took before it answers.
        const bool started = ERR_protect([] { return start_parts(); },
                                         [](const ERR_record&) { return false; });
        if (!started) {
            stop_parts();
            return INIT_failed;
        }
        ds_started = true;
        return INIT_started;
    }
    if (action != INIT_stop || !ds_started) return INIT_failed;
    stop_parts();
    ds_started = false;
    return INIT_failed;
}
