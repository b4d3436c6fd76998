// GM_SESSION: session start and stop for the application.
//
// Both wrap the older-interface routines and run outside the interface call
// frame: no call record is pushed, so an error they return names no
// function. A failure code of the routine becomes the interface code, raised
// with severity serious.
//
// States: stopped --GM_session_start (0)--> started --GM_session_stop (0)-->
// stopped; a start that fails leaves the session stopped.
#include "kernel/interface/gm_session.h"

#include "kernel/interface/gmu.h"
#include "kernel/interface/stamod.h"

#include <cstring>

namespace {

GM_ERROR_code_t raise_routine_failure(int ifail)
{
    if (ifail == 0) return 0;
    GMU_defer_error(ifail, GM_ERROR_serious, 0, -1, 0);
    return GMU_raise_deferred_error();
}

}  // namespace

GM_ERROR_code_t GM_session_start(const GM_session_start_options* options)
{
    if (options->o_t_version != 1) {
        return GMU_raise_error_fn(GM_ERROR_o_t_version_unknown, GM_ERROR_mild, 1, -1, 0);
    }
    const char* name = options->journal_file != nullptr ? options->journal_file : "";
    const int length = static_cast<int>(std::strlen(name));
    const int journal_on = length > 0 ? 1 : 0;
    const int user_field = options->user_field_size;
    int world = 0;
    int version = 0;
    int ifail = 0;
    STAMOD(&journal_on, &length, name, &user_field, &world, &version, &ifail);
    return raise_routine_failure(ifail);
}

GM_ERROR_code_t GM_session_stop()
{
    int ifail = KI_modeller_not_started;
    STOMOD(&ifail);
    return raise_routine_failure(ifail);
}
