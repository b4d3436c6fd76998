// GMF_MARK: wrappers of the application's mark callbacks. The id of the
// open mark record is remembered from a successful open to its close
// (-32764 when none).

#include <vector>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/model/gmf.h"

namespace {

// Each wrapper calls one registered callback, or takes -1 as its answer when the slot is null, and
// passes the code to `GMF__result`, which decides between success, a report and a silent false.
// The callbacks are file-wide state replaced as a set, so a registration affects every later call.
constexpr int GMF__not_registered = -1;

GMF_mark_open_f GMF__open = nullptr;
GMF_mark_close_f GMF__close = nullptr;
GMF_mark_write_f GMF__write = nullptr;
GMF_mark_read_f GMF__read = nullptr;
GMF_mark_check_f GMF__check = nullptr;
GMF_mark_delete_f GMF__delete = nullptr;
int GMF__open_mark = NULL_INT;

// The rollback mode is looked up only after a failure. As the class 8 report unwinds, a caller
// sees false only when it asked for quiet or partition rollback is running.
bool GMF__result(int code, bool quiet, int report_code, const char* message, const char* routine)
{
    if (code == 0) return true;
    if (!quiet && !DS_partition_rollback_mode())
        ERR_report("GMF", "GMF_MARK", routine, ERR_exception, report_code, message, code);
    return false;
}

}  // namespace

bool GMF_mark_open(int mark, bool for_write, bool quiet)
{
    const int code = GMF__open ? GMF__open(mark, for_write ? 1 : 0) : GMF__not_registered;
    const bool ok = GMF__result(code, quiet, 169, "Error from open: $GM_ERROR_code_t", "GMF_mark_open");
    if (ok) GMF__open_mark = mark;
    return ok;
}

bool GMF_mark_close(int mark, bool quiet)
{
    const int code = GMF__close ? GMF__close(mark) : GMF__not_registered;
    const bool ok = GMF__result(code, quiet, 170, "Error from close: $GM_ERROR_code_t", "GMF_mark_close");
    if (ok) GMF__open_mark = NULL_INT;
    return ok;
}

bool GMF_mark_write(int mark, int n_bytes, const char* bytes, bool quiet)
{
    const int code = GMF__write ? GMF__write(mark, n_bytes, bytes) : GMF__not_registered;
    return GMF__result(code, quiet, 162, "Error from write: $GM_ERROR_code_t", "GMF_mark_write");
}

bool GMF_mark_read(int mark, int n_bytes, char* buffer, bool quiet)
{
    // Stays in force when no read callback is registered, so that case fails like the others.
    int code = GMF__not_registered;
    if (GMF__read != nullptr) {
        if (buffer != nullptr) {
            code = GMF__read(mark, n_bytes, buffer);
        } else {
            // The callback still runs, so it handles the same byte count as in a real read, and
            // the bytes are then dropped. At least one byte is allocated to give the callback a
            // usable pointer: with `n_bytes` 0 the buffer holds 1 byte while the callback is still
            // told 0.
            std::vector<char> skip(static_cast<std::size_t>(n_bytes > 0 ? n_bytes : 1));
            code = GMF__read(mark, n_bytes, skip.data());
        }
    }
    return GMF__result(code, quiet, 163, "Error from read: $GM_ERROR_code_t", "GMF_mark_read");
}

bool GMF_mark_check(int mark, bool quiet)
{
    // Preset so that a missing callback, or one that leaves the flag alone, means the record does
    // not exist.
    char exists = 0;
    const int code = GMF__check ? GMF__check(mark, &exists) : GMF__not_registered;
    const bool ok = GMF__result(code, quiet, 163, "Error from check: $GM_ERROR_code_t", "GMF_mark_check");
    // During rollback a failed check answers false whatever the flag says. Otherwise the flag
    // alone decides: a quiet call whose callback answers 5 but sets the flag to 1 gives true. Only
    // the value 1 counts as existing.
    if (DS_partition_rollback_mode()) return ok && exists == 1;
    return exists == 1;
}

bool GMF_mark_delete(int mark, bool quiet)
{
    const int code = GMF__delete ? GMF__delete(mark) : GMF__not_registered;
    return GMF__result(code, quiet, 162, "Error from delete: $GM_ERROR_code_t", "GMF_mark_delete");
}

void GMF_register_mark_callbacks(GMF_mark_open_f open, GMF_mark_close_f close, GMF_mark_write_f write,
                                 GMF_mark_read_f read, GMF_mark_check_f check, GMF_mark_delete_f del)
{
    GMF__open = open;
    GMF__close = close;
    GMF__write = write;
    GMF__read = read;
    GMF__check = check;
    GMF__delete = del;
    GMF__open_mark = NULL_INT;
}

void GMF_ask_mark_callbacks(GMF_mark_open_f* open, GMF_mark_close_f* close, GMF_mark_write_f* write,
                            GMF_mark_read_f* read, GMF_mark_check_f* check, GMF_mark_delete_f* del)
{
    *open = GMF__open;
    *close = GMF__close;
    *write = GMF__write;
    *read = GMF__read;
    *check = GMF__check;
    *del = GMF__delete;
}

int GMF_mark_init(int action)
{
    if (action != 1) return 3;
    // Going through the registration resets the slots and the remembered mark together.
    GMF_register_mark_callbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 1;
}
