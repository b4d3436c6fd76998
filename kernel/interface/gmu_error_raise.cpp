// GMU_ERROR: how an interface call ends with an error code.
//
// An error arises in one of three ways: raised at once (`GMU_raise_error_fn`),
// deferred by a check and raised later by the frame
// (`GMU_defer_error`, `GMU_raise_deferred_error`), or produced by recovery
// after a kernel failure unwound to the call's jump handler
// (`GMU_error_recover`). All three end in `handle_error`, the one error exit
// of a call: it calls the application's handler, checks the data structure,
// clears temporary memory, frees the call's tracked memory, pops the call's
// record and journals the error.
//
// Invariants:
//  - at most one error is deferred; a later deferral replaces it, and the
//    exit actions of every call drop one that was never raised;
//  - the last error survives successful calls until an error replaces it or
//    the application clears it;
//  - the application's handler never runs inside itself;
//  - however the application's handler leaves (returning or throwing), the
//    call's record is popped and its tracked memory freed;
//  - after a fatal failure (the session is unusable) recovery answers 948,
//    severity 3, whatever the failure's code;
//  - the check after a kernel failure empties temporary memory only for an
//    outermost call: a nested call's failure leaves the outer calls' frames
//    alone, and the outer call's exit clears what it left.
#include "kernel/interface/gmu.h"

#include "kernel/interface/kiu.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/maths/res.h"

#include <cstring>

namespace {

GM_ERROR_sf last_error{};
GM_ERROR_sf deferred_error{};
bool error_deferred = false;
GM_ERROR_handler_t application_handler = nullptr;
bool handler_registered = false;
bool handler_active = false;

// Copies `text` into a 32-byte field, cut to 31 characters, the rest of
// the field zero.
void copy_field(char (&field)[32], const char* text)
{
    const char* source = text != nullptr ? text : "";
    std::memset(field, 0, sizeof field);
    std::memcpy(field, source, strnlen(source, sizeof field - 1));
}

const char* top_function_name()
{
    const GMU_call_record* top = GMU_top_call();
    if (top == nullptr || top->descriptor == nullptr || top->descriptor->function_name == nullptr) {
        return "";
    }
    return top->descriptor->function_name;
}

bool is_name_char_skipped(char c)
{
    return c == '(' || c == '*' || c == ' ' || c == '\t';
}

// The plain name of an argument-name slot. A print-escape form
// "$GMU_int_array(topols , n_topols)" is reduced in place to "topols", so
// the slot holds the plain name from then on.
const char* plain_argument_name(char* slot)
{
    if (slot[0] != '$') return slot;
    const char* open = std::strchr(slot, '(');
    if (open == nullptr) return slot;
    const char* start = open;
    while (*start != '\0' && is_name_char_skipped(*start)) ++start;
    const char* end = start;
    while (*end != '\0' && *end != ',' && *end != ' ' && *end != '\t') ++end;
    const std::size_t length = static_cast<std::size_t>(end - start);
    std::memmove(slot, start, length);
    slot[length] = '\0';
    return slot;
}

// Fills an error record for the innermost call.
GM_ERROR_sf fill_error(GM_ERROR_code_t code, GM_ERROR_severity_t severity, int argno, int argindex,
                       int entity)
{
    GM_ERROR_sf error{};
    copy_field(error.function, top_function_name());
    error.code = code;
    copy_field(error.code_token, GMU_error_code_name(code));
    error.severity = severity;
    error.argument_number = argno;
    const GMU_call_record* top = GMU_top_call();
    const GMU_fn_descriptor* descriptor = top != nullptr ? top->descriptor : nullptr;
    if (argno >= 1 && descriptor != nullptr && argno <= descriptor->argument_count &&
        descriptor->argument_names != nullptr) {
        copy_field(error.argument_name, plain_argument_name(descriptor->argument_names[argno - 1]));
    }
    error.argument_index = argindex;
    error.entity = entity;
    return error;
}

// A record with no argument, for codes chosen by the frame itself.
GM_ERROR_sf frame_error(const char* function, GM_ERROR_code_t code, const char* token,
                        GM_ERROR_severity_t severity, int argindex)
{
    GM_ERROR_sf error{};
    copy_field(error.function, function);
    error.code = code;
    copy_field(error.code_token, token);
    error.severity = severity;
    error.argument_index = argindex;
    return error;
}

bool check_is_skipped(GM_ERROR_code_t code)
{
    return code == GM_ERROR_modeller_not_started || code == GM_ERROR_fatal_error ||
           code == GM_ERROR_recursion_depth || code == GM_ERROR_unsupported_operation;
}

// Steps after the application's handler: the data-structure check,
// temporary memory, tracked memory, the record and the journal.
GM_ERROR_code_t finish_error(GM_ERROR_code_t code, bool forced_check)
{
    if (!GMU__check_after_error(forced_check)) {
        last_error = frame_error(top_function_name(), GM_ERROR_fatal_error, "GM_ERROR_fatal_error",
                                 GM_ERROR_fatal, 0);
        code = GM_ERROR_fatal_error;
    } else if ((!forced_check || last_error.code == GM_ERROR_fatal_error) &&
               last_error.code != GM_ERROR_modeller_not_started &&
               last_error.code != GM_ERROR_unsupported_operation && GMU_call_depth() == 1 &&
               !KIU_routine_running()) {
        // A fatal failure skips the check, whose reset would otherwise have
        // emptied temporary memory; clear it here so nothing is left behind.
        DS_temp_clear(nullptr);
    }
    GMU_free_call_memory(true);
    GMU__pop_call_record();
    if (GMU_journalling) GMU_journal_error_return(last_error);
    return code;
}

// The one error exit of an interface call; returns the code the call
// returns.
GM_ERROR_code_t handle_error(GM_ERROR_code_t code, bool forced_check)
{
    GM_ERROR_sf local = last_error;
    error_deferred = false;
    if (GMU_call_record* top = GMU_top_call(); top != nullptr && top->handler_id != GMU_no_handler) {
        ERR_pop_handler(top->handler_id);
        top->handler_id = GMU_no_handler;
    }
    if (handler_active) {
        ERR_report("GMU", "GMU_ERROR", "handle_error", ERR_mild_internal, 0,
                   "Attempt to call user provided error_handlerwhen one is already active, aborted!");
    } else if (handler_registered) {
        handler_active = true;
        try {
            application_handler(&local);
        } catch (...) {
            // The handler left by throwing: the call still ends as an error
            // exit would end it, and the exception goes on to the
            // application.
            handler_active = false;
            finish_error(code, forced_check);
            throw;
        }
        handler_active = false;
    }
    return finish_error(code, forced_check);
}

// The report engine's no-handler hook while an application handler is
// registered.
void panic()
{
    if (GMU_call_depth() < 1) {
        GM_ERROR_sf error = frame_error("unknown", GM_ERROR_unhandleable_condition,
                                        "GM_ERROR_unhandleable_condition", GM_ERROR_serious, 0);
        if (handler_registered && !handler_active) {
            handler_active = true;
            try {
                application_handler(&error);
            } catch (...) {
                handler_active = false;
                throw;
            }
            handler_active = false;
        }
    } else {
        GMU_raise_error_fn(GM_ERROR_unhandleable_condition, GM_ERROR_serious, 0, -1, 0);
    }
    ERR_report("GMU", "GMU_ERROR", "panic", ERR_verification, 0,
               "User error handling function did not long-jump on unhandleable condition");
}

}  // namespace

// ---------------------------------------------------------------------------
// Raising and deferring
// ---------------------------------------------------------------------------

GM_ERROR_code_t GMU_raise_error_fn(GM_ERROR_code_t code, GM_ERROR_severity_t severity, int argno,
                                   int argindex, int entity)
{
    last_error = fill_error(code, severity, argno, argindex, entity);
    const GM_ERROR_sf reported = last_error;
    ERR_report("GMU", "GMU_ERROR", "GMU_raise_error_fn", ERR_mild_internal, 0,
               "Handling error: $GM_ERROR_sf", reported);
    return handle_error(code, false);
}

void GMU_defer_error(GM_ERROR_code_t code, GM_ERROR_severity_t severity, int argno, int argindex,
                     int entity)
{
    error_deferred = true;
    deferred_error = fill_error(code, severity, argno, argindex, entity);
    const GM_ERROR_sf reported = deferred_error;
    ERR_report("GMU", "GMU_ERROR", "GMU_defer_error", ERR_warning, 0, "Deferring error $GM_ERROR_sf",
               reported);
}

GM_ERROR_code_t GMU_raise_deferred_error()
{
    GM_ERROR_sf error{};
    if (error_deferred) {
        error = deferred_error;
    } else {
        ERR_report("GMU", "GMU_ERROR", "GMU_raise_deferred_error", ERR_mild_interface, 0,
                   "No deferred error available");
        error = frame_error(top_function_name(), GM_ERROR_system_error, "GM_ERROR_system_error",
                            GM_ERROR_serious, -1);
    }
    last_error = error;
    error_deferred = false;
    ERR_report("GMU", "GMU_ERROR", "GMU_raise_deferred_error", ERR_mild_internal, 0,
               "Handling deferred error: $GM_ERROR_sf", error);
    return handle_error(error.code, false);
}

bool GMU_error_deferred()
{
    return error_deferred;
}

GM_ERROR_code_t GMU_error_deferred_code()
{
    if (!error_deferred) {
        ERR_report("GMU", "GMU_ERROR", "GMU_error_deferred_code", ERR_mild_internal, 0,
                   "Asking for deferred error code when there is none");
        return 0;
    }
    return deferred_error.code;
}

GM_ERROR_severity_t GMU_error_deferred_severity()
{
    if (!error_deferred) {
        ERR_report("GMU", "GMU_ERROR", "GMU_error_deferred_severity", ERR_mild_internal, 0,
                   "Asking for deferred error severity when there is none");
        return 0;
    }
    return deferred_error.severity;
}

void GMU_error_set_deferred_code(GM_ERROR_code_t code)
{
    if (!error_deferred) {
        ERR_report("GMU", "GMU_ERROR", "GMU_error_set_deferred_code", ERR_mild_internal, 0,
                   "Setting deferred error code when there is none");
        return;
    }
    deferred_error.code = code;
}

void GMU_error_set_deferred_severity(GM_ERROR_severity_t severity)
{
    if (!error_deferred) {
        ERR_report("GMU", "GMU_ERROR", "GMU_error_set_deferred_severity", ERR_mild_internal, 0,
                   "Setting deferred error severity when there is none");
        return;
    }
    deferred_error.severity = severity;
}

void GMU__clear_deferred_error()
{
    error_deferred = false;
}

// ---------------------------------------------------------------------------
// Recovery
// ---------------------------------------------------------------------------

GM_ERROR_code_t GMU_error_recover()
{
    ERR_record failure;
    ERR_last_error(&failure);

    GM_ERROR_code_t code = GM_ERROR_system_error;
    GM_ERROR_severity_t severity = GM_ERROR_serious;
    switch (failure.code) {
    case 1: code = GM_ERROR_memory_full; break;
    case 80: code = GM_ERROR_aborted; break;
    case 81: code = GM_ERROR_fatal_error; severity = GM_ERROR_fatal; break;
    case 82: code = GM_ERROR_run_time_error; break;
    case 84: code = GM_ERROR_fru_error; break;
    case 85: code = GM_ERROR_fru_missing; break;
    case 179: code = GM_ERROR_tag_limit_exceeded; break;
    default: break;
    }
    if (ERR_session_unusable()) {
        code = GM_ERROR_fatal_error;
        severity = GM_ERROR_fatal;
    } else if (failure.code == GMU_code_deferred_jump) {
        if (GMU_call_record* top = GMU_top_call()) top->handler_id = GMU_no_handler;
        if (error_deferred) {
            last_error = deferred_error;
            error_deferred = false;
            ERR_report("GMU", "GMU_ERROR", "GMU_error_recover", ERR_mild_internal, 0,
                       "Handling deferred error: $GM_ERROR_sf", last_error);
            return handle_error(last_error.code, false);
        }
        ERR_report("GMU", "GMU_ERROR", "GMU_error_recover", ERR_mild_internal, 0,
                   "GMU_error_jump with no deferred error");
        last_error = frame_error(top_function_name(), GM_ERROR_system_error, "GM_ERROR_system_error",
                                 GM_ERROR_serious, -1);
        return handle_error(GM_ERROR_system_error, false);
    }
    last_error = frame_error(top_function_name(), code, GMU_error_code_name(code), severity, 0);
    if (GMU_call_record* top = GMU_top_call()) top->handler_id = GMU_no_handler;
    return handle_error(code, true);
}

GM_ERROR_code_t GMU__unhandled_failure(const char* function)
{
    last_error = frame_error(function, GM_ERROR_fatal_error, "GM_ERROR_fatal_error", GM_ERROR_fatal, 0);
    return GM_ERROR_fatal_error;
}

bool GMU__check_after_error(bool forced)
{
    if (check_is_skipped(last_error.code)) return true;
    const double session = RES_session_linear();
    if (RES_linear() != session) RES_set_length_scale(session, false, -1);
    return ERR_protect(
        [&] {
            if (!forced && DS_traverse_depth() < 0) return true;
            // The reset empties every temporary frame; inside a nested call
            // the outer calls' frames are still in use, and the outer call's
            // own exit clears what the failed call left.
            const bool reset = GMU_call_depth() <= 1;
            return DS_check_all(reset) && DS_check(2);
        },
        [](const ERR_record&) { return false; });
}

// ---------------------------------------------------------------------------
// Last error and the application's handler
// ---------------------------------------------------------------------------

bool GMU_ask_last_error(GM_ERROR_sf* out)
{
    if (last_error.code == 0) return false;
    *out = last_error;
    return true;
}

bool GMU_clear_last_error()
{
    if (last_error.code == 0) return false;
    last_error = GM_ERROR_sf{};
    return true;
}

void GMU__reset_error_state()
{
    last_error = GM_ERROR_sf{};
    error_deferred = false;
}

void GMU_register_error_handler(GM_ERROR_handler_t handler)
{
    application_handler = handler;
    handler_registered = handler != nullptr;
    ERR_set_unhandled_hook(handler != nullptr ? &panic : nullptr);
}

bool GMU_error_handler_active()
{
    return handler_active;
}

void GMU__clear_handler_active()
{
    handler_active = false;
}

const char* GMU_severity_token(GM_ERROR_severity_t severity)
{
    switch (severity) {
    case GM_ERROR_none: return "GM_ERROR_none?";
    case GM_ERROR_mild: return "GM_ERROR_mild";
    case GM_ERROR_serious: return "GM_ERROR_serious";
    case GM_ERROR_fatal: return "GM_ERROR_fatal";
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// The interface functions of the error module
// ---------------------------------------------------------------------------

namespace {

GMU_fn_descriptor register_callbacks_descriptor;
GMU_arg_name register_callbacks_args[] = {"handler"};
GMU_fn_descriptor ask_last_descriptor;
GMU_arg_name ask_last_args[] = {"was_error", "error"};
GMU_fn_descriptor clear_last_descriptor;
GMU_arg_name clear_last_args[] = {"was_error"};

auto no_journal = [] {};
auto no_check = [] { return true; };

}  // namespace

GM_ERROR_code_t GM_ERROR_register_callbacks(GM_ERROR_handler_t handler)
{
    return GMU_call(register_callbacks_descriptor, "GM_ERROR_register_callbacks", 1,
                    register_callbacks_args, false,
                    GMU_steps{[&] {
                                  GMU_journal_record_begin();
                                  GMU_journal_pointer(reinterpret_cast<const void*>(handler));
                                  GMU_journal_record_end();
                              },
                              no_check,
                              [&]() -> GM_ERROR_code_t {
                                  GMU_register_error_handler(handler);
                                  return 0;
                              },
                              no_journal});
}

GM_ERROR_code_t GM_ERROR_ask_last(GM_LOGICAL_t* was_error, GM_ERROR_sf* error)
{
    bool found = false;
    return GMU_call(ask_last_descriptor, "GM_ERROR_ask_last", 2, ask_last_args, false,
                    GMU_steps{no_journal, no_check,
                              [&]() -> GM_ERROR_code_t {
                                  found = GMU_ask_last_error(error);
                                  *was_error = found ? 1 : 0;
                                  return 0;
                              },
                              [&] {
                                  GMU_journal_logical(*was_error);
                                  if (found) GMU_journal_error_sf(*error);
                              }});
}

GM_ERROR_code_t GM_ERROR_clear_last(GM_LOGICAL_t* was_error)
{
    return GMU_call(clear_last_descriptor, "GM_ERROR_clear_last", 1, clear_last_args, false,
                    GMU_steps{no_journal, no_check,
                              [&]() -> GM_ERROR_code_t {
                                  *was_error = GMU_clear_last_error() ? 1 : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_logical(*was_error); }});
}
