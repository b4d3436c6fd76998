// Geometric Euler wrappers (file label "MOD_EULER_INTERFACE"): the wrappers
// that undo the manifold form of a wire or sheet body.
//
// Invariant: a sheet body that closes round more than one region keeps as
// its first region the one outside its shell, as the shell's sign decides.
#include "kernel/base/err.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

constexpr const char* file_label = "MOD_EULER_INTERFACE";

int regions_of(const BODY_s* body)
{
    int n = 0;
    for (const REGION_s* r = body->region; r != nullptr; r = r->next) ++n;
    return n;
}

}  // namespace

void fix_closed_sheet_if_neg(BODY_s* body)
{
    REGION_s* first = body->region;
    const int sign = EUL_shell_sign(first != nullptr ? first->shell : nullptr);
    if (sign == 2) {
        if (first->next != nullptr) EUL_set_first_region(first->next);
    } else if (sign != 3) {
        ERR_report("MOD", file_label, "fix_closed_sheet_if_neg", ERR_mild_internal, 0,
                   "QTP_shell_sign gave unexpected result or failed, give up");
    }
}

void MOD_revert_manifold_body(BODY_s* body)
{
    if (body->body_type != EUL_wire_body && body->body_type != EUL_sheet_body) return;
    EUL_unfill_manifold_holes(body);
    if (body->body_type == EUL_sheet_body && regions_of(body) > 1) fix_closed_sheet_if_neg(body);
}
