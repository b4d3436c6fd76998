// GM_MEMORY: the application's side of interface-owned memory.
//
// Arrays the interface returns (facet tables, part and attribute arrays)
// come from the registered allocator and go back through the registered
// freer. Freeing runs outside the call frame: it pushes no call record,
// checks nothing and never raises; its code is only its return value, with
// no error record and no call of the application's error handler.
#include "kernel/interface/gmu.h"

GM_ERROR_code_t GM_MEMORY_free(void* pointer)
{
    GMU_journal_begin("GM_MEMORY_free");
    GMU_journal_pointer(pointer);
    GMU_journal_end_args();

    GM_ERROR_code_t code = 0;
    if (pointer == nullptr) {
        code = GM_ERROR_null_arg_address;
    } else {
        GMU_memory_free(pointer, false);
    }

    GMU_journal_return();
    GMU_journal_end_return();
    if (code != 0) GMU_journal_note("%s returns %s", "GM_MEMORY_free", GMU_error_code_name(code));
    return code;
}
