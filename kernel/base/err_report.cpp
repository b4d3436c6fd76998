// ERR_REPORT: the report engine and the handler stack.
//
// A report is counted (classes 0, 1, 2, 4, 7), recorded in the calling
// thread's ring of the last 20 reports, printed while both the printing switch
// and the diagnostics switch are on (at most 1000 messages in all, one message
// at most 10 times), and then returns, is deferred (class 9 while the thread
// holds actions) or unwinds (classes 0, 1, 6, 8 and 9 without a hold).
//
// Unwinding throws `ERR_unwind` naming the innermost handler, after the top
// slot of the thread's handler stack is removed, the thread's holds are
// released and every numbered lock it holds is given up. With no handler the
// no-handler hook is called, the session is marked unusable and the
// exception is thrown all the same: the library's entry points catch it.
//
// Invariants:
//  - handler ids are unique in the process and increase from 1; 0 is the id of
//    a push beyond the 40th, which no report ever unwinds to;
//  - report n of a thread (from 1) lies in slot (n - 1) mod 20 of its ring;
//  - a fatal report, or an unwind with no handler, leaves the session marked
//    unusable until `ERR_init` or `ERR_clear_session_unusable`.
#include "kernel/base/err.h"
#include "kernel/base/err_listener.h"

#include "kernel/base/pth.h"

#include <atomic>
#include <cstring>

namespace {

struct handler_stack {
    int ids[ERR_handler_limit] = {};
    int top = -1;  // index of the top slot; -1 when empty
};

struct error_ring {
    ERR_record records[ERR_ring_size];
    int reports = 0;  // reports made by the thread
};

struct repeat_entry {
    const char* module;
    const char* file;
    const char* routine;
    const char* format;
    int error_class;
    int code;
    int count;
};

bool initialised = false;
bool stacks_initialised = false;
handler_stack handler_stacks[PTH_thread_count];
error_ring rings[PTH_thread_count];
std::atomic<int> handler_id_counter{0};

int total_errors = 0;
int errors_since_recovery = 0;
int printed_messages = 0;
int message_limit = 1000;
int repeat_limit = 10;
repeat_entry repeat_table[ERR_repeat_table_size];
int repeat_entries = 0;

int printing_switch = 0;
char diagnostics_switch = 0;
std::atomic<bool> session_unusable{false};

ERR_report_filter report_filter = nullptr;
ERR_report_listener report_listener = nullptr;
void* report_listener_context = nullptr;
ERR_print_callback print_callback = nullptr;
ERR_hook unhandled_hook = nullptr;

const char* const banners[] = {
    "\n*** ERR_REPORT: Terminating with fatal error ***\n",
    "\n*** ERR_REPORT: Severe internal error ***\n",
    "\n*** ERR_REPORT: Mild internal module error ***\n",
    "\n*** ERR_REPORT: Error recovery attempted ***\n",
    "\n*** ERR_REPORT: Mild module interface error ***\n",
    "\n*** ERR_REPORT: Warning ***\n",
    "\n*** ERR_REPORT: Resignal ***\n",
    "\n*** ERR_REPORT: Verification test error ***\n",
    "\n*** ERR_REPORT: Exception ***\n",
    "\n*** ERR_REPORT: Deferred exception ***\n",
};
const char* const unknown_class_banner = "\n*** ERR_REPORT: Unknown class of error ***\n";

void ensure_initialised()
{
    if (!initialised) ERR_init();
}

const char* text_or_empty(const char* text)
{
    return text != nullptr ? text : "";
}

bool same_text(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Lock 1 "ERR" while the thread system runs.
struct err_lock {
    bool taken = PTH_thread_system_running;
    explicit err_lock(const char* routine)
    {
        if (taken) PTH_get_lock(PTH_lock_ERR, "ERR", routine, -1);
    }
    ~err_lock()
    {
        if (taken) PTH_free_lock(PTH_lock_ERR);
    }
};

// How often this report has occurred, itself included; 0 when the table is
// full and the report is new.
int ERR__count_repeats(const char* module, const char* file, const char* routine,
                       const char* format, int error_class, int code)
{
    for (int i = 0; i < repeat_entries; ++i) {
        repeat_entry& e = repeat_table[i];
        if (e.format == format && e.error_class == error_class && e.code == code &&
            same_text(e.module, module) && same_text(e.file, file) &&
            same_text(e.routine, routine)) {
            return ++e.count;
        }
    }
    if (repeat_entries == ERR_repeat_table_size) return 0;
    repeat_table[repeat_entries++] = {module, file, routine, format, error_class, code, 1};
    return 1;
}

void print_report(const char* module, const char* file, const char* routine, int error_class,
                  const char* format, UTL_args args)
{
    UTL_set_margins(1, 80);
    const bool known = error_class >= 0 && error_class <= 9;
    UTL_printf("$s", known ? banners[error_class] : unknown_class_banner);
    UTL_set_margins(10, 80);
    UTL_printf("From module %s file %s in routine %s:\n", module, file, routine);
    UTL_vprintf(format, args);
    UTL_printf("$nl");
    UTL_set_margins(1, 80);
}

void record_report(int thread, const ERR_record& record)
{
    error_ring& ring = rings[thread];
    ring.records[ring.reports % ERR_ring_size] = record;
    ++ring.reports;
}

[[noreturn]] void unwind(int thread, const ERR_record& record)
{
    handler_stack& stack = handler_stacks[thread];
    if (stack.top < 0) {
        session_unusable = true;
        if (unhandled_hook != nullptr) unhandled_hook();
        throw ERR_unwind(record, -1);
    }
    const int id = stack.ids[stack.top];
    --stack.top;
    throw ERR_unwind(record, id);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reporting
// ---------------------------------------------------------------------------

int ERR__vreport(const char* module, const char* file, const char* routine, int error_class,
                 int code, const char* format, UTL_args args)
{
    ensure_initialised();
    module = text_or_empty(module);
    file = text_or_empty(file);
    routine = text_or_empty(routine);
    format = text_or_empty(format);
    const int thread = PTH_self();

    const bool counted = error_class == ERR_fatal || error_class == ERR_severe ||
                         error_class == ERR_mild_internal || error_class == ERR_mild_interface ||
                         error_class == ERR_verification;
    const bool held = ERR_actions_held(thread);
    bool unwinds = error_class == ERR_fatal || error_class == ERR_severe ||
                   error_class == ERR_resignal || error_class == ERR_exception ||
                   (error_class == ERR_deferred_exception && !held);
    bool deferred = error_class == ERR_deferred_exception && held;
    bool printable = *format != '\0';

    if (report_filter != nullptr &&
        report_filter(error_class, code, module, file, routine, format, args) == 0) {
        unwinds = true;
        deferred = false;
        code = 0;
    }

    if (error_class == ERR_fatal) session_unusable = true;

    // An unwinding thread gives up its locks first, so that the reports of
    // that release stay older than this report in the ring.
    if (unwinds) PTH_free_own_locks(-1);

    ERR_record record;
    {
        err_lock lock("ERR__vreport");
        if (printing_switch != 0 && printable && message_limit > 0 &&
            printed_messages >= message_limit) {
            if (printed_messages == message_limit) {
                ++printed_messages;
                UTL_printf("\n*** ERR_REPORT: %d error messages output\n"
                           "*** ERR_REPORT: suppressing further error messages\n",
                           message_limit);
            }
            printable = false;
        }
        if (counted) {
            ++total_errors;
            ++errors_since_recovery;
        }
        if (error_class == ERR_recovery_attempted) errors_since_recovery = 0;

        record.error_class = error_class;
        record.module = module;
        record.file = file;
        record.routine = routine;
        record.code = code;
        record.errors_since_recovery = errors_since_recovery;
        record.sequence = rings[thread].reports + 1;
        record.total_errors = total_errors;
        record_report(thread, record);

        if (diagnostics_switch > 0 && printing_switch != 0 && printable) {
            const int repeats = ERR__count_repeats(module, file, routine, format, error_class, code);
            if (!(repeat_limit > 0 && repeats > repeat_limit)) {
                ++printed_messages;
                print_report(module, file, routine, error_class, format, args);
                if (repeat_limit > 0 && repeats == repeat_limit) {
                    UTL_printf("\n*** ERR_REPORT: The above message has occurred %d times.\n"
                               "                It will be suppressed from now on.\n",
                               repeat_limit);
                }
                if (print_callback != nullptr) print_callback(error_class);
            }
        }
    }

    if (report_listener != nullptr) report_listener(error_class, module, routine, format, args, report_listener_context);

    if (unwinds) {
        ERR__release_holds(thread);
        unwind(thread, record);
    }
    if (deferred) return ERR__defer_exception(code);
    return 0;
}

void ERR_not_available_yet(const char* routine)
{
    ERR_report("ERR", "ERR_REPORT", routine, ERR_severe, ERR_code_not_available,
               "$s is not available yet", text_or_empty(routine));
    // A severe report always unwinds; this line is never reached.
    throw ERR_unwind(ERR_record{}, -1);
}

void ERR_last_error(ERR_record* out)
{
    ensure_initialised();
    const error_ring& ring = rings[PTH_self()];
    const int kept = ring.reports < ERR_ring_size ? ring.reports : ERR_ring_size;
    for (int back = 0; back < kept; ++back) {
        const ERR_record& r = ring.records[(ring.reports - 1 - back) % ERR_ring_size];
        if (r.error_class != ERR_warning && r.error_class != ERR_resignal) {
            *out = r;
            return;
        }
    }
    *out = ERR_record{};
}

void ERR_ask_nth_error(ERR_record* out, int n)
{
    ensure_initialised();
    const error_ring& ring = rings[PTH_self()];
    if (n < 1) n = ring.reports + n;
    if (n < 1 || n > ring.reports || n <= ring.reports - ERR_ring_size) {
        *out = ERR_record{};
        return;
    }
    *out = ring.records[(n - 1) % ERR_ring_size];
}

bool ERR_session_unusable()
{
    return session_unusable;
}

void ERR_clear_session_unusable()
{
    session_unusable = false;
}

// ---------------------------------------------------------------------------
// Handler stack
// ---------------------------------------------------------------------------

int ERR_push_handler()
{
    ensure_initialised();
    handler_stack& stack = handler_stacks[PTH_self()];
    if (stack.top == ERR_handler_limit - 1) return 0;
    const int id = ++handler_id_counter;
    stack.ids[++stack.top] = id;
    return id;
}

void ERR_pop_handler(int id)
{
    ensure_initialised();
    handler_stack& stack = handler_stacks[PTH_self()];
    if (id == 0 || stack.top < 0) return;
    if (stack.ids[stack.top] == id) {
        --stack.top;
        return;
    }
    while (stack.ids[stack.top] != id && stack.top >= 1) --stack.top;
    if (stack.ids[stack.top] == id) --stack.top;
}

bool ERR_handler_stack_empty()
{
    ensure_initialised();
    return handler_stacks[PTH_self()].top < 0;
}

int ERR_empty_handler_stack()
{
    ensure_initialised();
    const int thread = PTH_self();
    handler_stacks[thread].top = -1;
    return thread;
}

// ---------------------------------------------------------------------------
// Switches, limits and hooks
// ---------------------------------------------------------------------------

void ERR_set_repeat_limit(int n)
{
    ensure_initialised();
    repeat_limit = n;
}

void ERR_set_message_limit(int n)
{
    ensure_initialised();
    message_limit = n;
}

int ERR_set_printing(int value)
{
    const int previous = printing_switch;
    if (value == 0 || value == 1) printing_switch = value;
    return previous;
}

int ERR_diagnostics_switch(int value)
{
    const int previous = diagnostics_switch;
    if (value == 0 || value == 1) diagnostics_switch = static_cast<char>(value);
    return previous;
}

void ERR_set_report_filter(ERR_report_filter filter)
{
    report_filter = filter;
}

void ERR_set_report_listener(ERR_report_listener listener, void* context)
{
    report_listener = listener;
    report_listener_context = listener != nullptr ? context : nullptr;
}

void ERR_set_print_callback(ERR_print_callback callback)
{
    print_callback = callback;
}

ERR_hook ERR_set_unhandled_hook(ERR_hook hook)
{
    const ERR_hook previous = unhandled_hook;
    unhandled_hook = hook;
    return previous;
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

void ERR__reset_thread_state(int thread)
{
    if (thread < 0 || thread >= PTH_thread_count) return;
    handler_stacks[thread].top = -1;
    rings[thread] = error_ring{};
}

void ERR_init()
{
    if (!stacks_initialised) {
        for (auto& stack : handler_stacks) stack.top = -1;
        handler_id_counter = 0;
        stacks_initialised = true;
    }
    for (auto& ring : rings) ring = error_ring{};
    ERR__reset_actions();
    total_errors = 0;
    errors_since_recovery = 0;
    repeat_limit = 10;
    message_limit = 1000;
    repeat_entries = 0;
    session_unusable = false;
    initialised = true;
}
