// The delta callbacks of the application and the wrappers that call them.
//
// Invariants: the six slots are empty until `GMF_register_delta_callbacks`
// fills them and only a registration changes them; a wrapper always calls
// its callback when the slot is filled, whatever the key, and reports a
// nonzero answer once, class 8 or (quiet) class 5.
#include "kernel/model/gmf.h"

#include "kernel/base/err.h"
#include "kernel/transfer/ds.h"
#include "kernel/data/ds.h"

namespace {

// Each wrapper runs the application's callback from the shared `callbacks` table and turns a
// nonzero answer into one call of `report_failure`. An empty slot takes the same path with the
// code -1, so callers meet one kind of failure. Apart from the opening for write, which returns
// the new key, the wrappers return nothing: a quiet caller learns of a failure only through the
// reported warning. Registration must come before the first delta is opened, and the key from that
// opening is what the other wrappers pass on.
constexpr const char* module_name = "GMF";
constexpr const char* file_label = "GMF_DELTA";

// The null defaults matter twice: they make the slots empty at start-up, and `GMF_init_callbacks`
// relies on them when it assigns `{}`.
struct delta_callbacks {
    GMF_delta_open_for_write_f open_for_write = nullptr;
    GMF_delta_open_for_read_f open_for_read = nullptr;
    GMF_delta_close_f close = nullptr;
    GMF_delta_write_f write = nullptr;
    GMF_delta_read_f read = nullptr;
    GMF_delta_delete_f remove = nullptr;
};

delta_callbacks callbacks;

// `failure` is the callback's own answer and goes last, as the value for the $GM_ERROR_code_t
// token; `code` is the kernel's code for the kind of operation.
void report_failure(const char* routine, const char* message, int code, int failure, bool quiet)
{
    ERR_report(module_name, file_label, routine, quiet ? ERR_warning : ERR_exception, code, message,
               failure);
}

// Only warns and returns, so the calling wrapper goes on to its callback with key 0.
void warn_null_key(const char* routine, int key)
{
    if (key == 0)
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Null delta key received");
}

}  // namespace

int GMF__delta_open_for_write_tag(int pmark_tag, bool quiet)
{
    // Starting from 0 gives a defined result when the slot is empty or the callback leaves the key
    // unset.
    int key = 0;
    const int failure = callbacks.open_for_write
                            ? callbacks.open_for_write(pmark_tag, &key)
                            : GMF_delta_not_registered;
    if (failure != 0)
        report_failure("GMF_delta_open_for_write", "Error from open: $GM_ERROR_code_t",
                       DS_code_open_failed, failure, quiet);
    // Reached after a failure only when quiet, since the class 8 report unwinds. A quiet call with
    // an empty slot therefore gives two warnings, one for code -1 and one for the null key, and
    // returns 0.
    if (key == 0)
        ERR_report(module_name, file_label, "GMF_delta_open_for_write", ERR_warning, 0,
                   "Null delta key returned");
    return key;
}

int GMF_delta_open_for_write(node* pmark, bool quiet)
{
    const PARTITION_s* partition = DS_partition_of_node(pmark);
    // A mark with tag 57 is passed as 57 in a later partition but as 0 in the first one.
    const int pmark_tag = DS_is_first_partition(partition) ? 0 : DS_tag_of_node(pmark);
    return GMF__delta_open_for_write_tag(pmark_tag, quiet);
}

void GMF_delta_open_for_read(int key, bool quiet)
{
    warn_null_key("GMF_delta_open_for_read", key);
    const int failure =
        callbacks.open_for_read ? callbacks.open_for_read(key) : GMF_delta_not_registered;
    if (failure != 0)
        report_failure("GMF_delta_open_for_read", "Error from open: $GM_ERROR_code_t",
                       DS_code_open_failed, failure, quiet);
}

void GMF_delta_close(int key, bool quiet)
{
    warn_null_key("GMF_delta_close", key);
    const int failure = callbacks.close ? callbacks.close(key) : GMF_delta_not_registered;
    if (failure != 0)
        report_failure("GMF_delta_close", "Error from close: $GM_ERROR_code_t",
                       DS_code_close_failed, failure, quiet);
}

void GMF_delta_write(int key, int n_bytes, const char* bytes, bool quiet)
{
    warn_null_key("GMF_delta_write", key);
    const int failure =
        callbacks.write ? callbacks.write(key, n_bytes, bytes) : GMF_delta_not_registered;
    if (failure != 0)
        report_failure("GMF_delta_write", "Error from write: $GM_ERROR_code_t", DS_code_applio,
                       failure, quiet);
}

void GMF_delta_read(int key, int n_bytes, char* buffer, bool quiet)
{
    warn_null_key("GMF_delta_read", key);
    const int failure =
        callbacks.read ? callbacks.read(key, n_bytes, buffer) : GMF_delta_not_registered;
    if (failure != 0)
        report_failure("GMF_delta_read", "Error from read: $GM_ERROR_code_t",
                       DS_code_read_error, failure, quiet);
}

void GMF_delta_delete(int key, bool quiet)
{
    warn_null_key("GMF_delta_delete", key);
    const int failure = callbacks.remove ? callbacks.remove(key) : GMF_delta_not_registered;
    if (failure != 0)
        report_failure("GMF_delta_delete", "Error from delete: $GM_ERROR_code_t", DS_code_applio,
                       failure, quiet);
}

void GMF_register_delta_callbacks(GMF_delta_open_for_write_f open_for_write,
                                  GMF_delta_open_for_read_f open_for_read,
                                  GMF_delta_close_f close, GMF_delta_write_f write,
                                  GMF_delta_read_f read, GMF_delta_delete_f remove)
{
    // The values are matched to the fields by position. The callbacks for open for read, close and
    // delete share one signature, so the compiler would not notice if they were swapped.
    callbacks = {open_for_write, open_for_read, close, write, read, remove};
}

int GMF_init_callbacks(int action)
{
    if (action != 1) return 3;
    callbacks = {};
    return 1;
}

void GMF_ask_delta_callbacks(GMF_delta_open_for_write_f* open_for_write,
                             GMF_delta_open_for_read_f* open_for_read, GMF_delta_close_f* close,
                             GMF_delta_write_f* write, GMF_delta_read_f* read,
                             GMF_delta_delete_f* remove)
{
    *open_for_write = callbacks.open_for_write;
    *open_for_read = callbacks.open_for_read;
    *close = callbacks.close;
    *write = callbacks.write;
    *read = callbacks.read;
    *remove = callbacks.remove;
}

const char* DS_build_date()
{
    // A string literal: callers must neither free nor modify it.
    return "1999-01-12 19:48:02";
}
