// PTH_INTERNALS: kernel thread indices, worker threads and numbered locks.
//
// Invariants:
//  - `PTH_self` is 0 whenever the thread system is not running; while it runs
//    a worker answers its own index (1 to 8) through its thread-local slot;
//  - a lock is free exactly when its count is 0: its owner is then 10 and its
//    holder names are empty; a taken lock is held by one operating-system
//    thread, which alone counts it up and down and releases it;
//  - the routine registries and the worker table change only while the
//    thread system is not running.
//
// States of the thread system:
//   stopped --PTH__init_threads / PTH__init_locks(1)--> started
//   started --PTH_create_multiple--> running --all workers finished--> started
//   started --PTH__stop_threads(2) / PTH__init_locks(2)--> stopped
#include "kernel/base/pth.h"

#include "kernel/base/err.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

bool PTH_thread_system_running = false;
bool PTH_multiprocessing_available = false;
int PTH_worker_count = 0;
bool PTH_statistics = false;

namespace {

const char* const lock_names[PTH_lock_count] = {
    "DS",
    "ERR",
    "ASS_attributes",
    "BOO_fxf_target",
    "BOO_fxf_chains",
    "BOO_tol_edge_data",
    "BOX_edge",
    "CNS_sp_curve",
    "CNS_tree",
    "IFA_chains",
    "IFA_coi_edge",
    "IFA_optimise",
    "MAS_args",
    "MAS_length",
    "MAS_result",
    "MOD_assembly",
    "MOD_bb",
    "MOD_body",
    "MOD_edge",
    "MOD_face",
    "MOD_he_pbox",
    "MOD_loop",
    "MOD_loop_pbox",
    "GMU_check_results",
    "GMU_entity_list",
    "PWL_approx",
    "QCU_b_curve_data",
    "QCU_chart",
    "QSU_b_surface_data",
    "QSU_b_surface_degens",
    "QSU_p_space",
    "QSU_scale",
    "QTP_edge_parms",
    "QTP_face_box_check",
    "QTP_loop_heritage",
    "QTP_polyline",
    "REL_cu_est",
    "REL_estimate",
    "REL_range",
    "REL_su_est",
    "REN_box_of_loop",
    "REN_curve_of_edge",
    "REN_go",
    "REN_part_occ",
    "REN_sketch",
    "RES_tolmod",
    "TCH_traverse",
    "UTL_print",
};

struct lock_record {
    std::recursive_mutex section;
    std::atomic<int> owner{PTH_lock_free_owner};
    std::atomic<int> count{0};
    std::atomic<std::thread::id> holder{};  // the operating-system thread holding it
    const char* module = "";
    const char* routine = "";
};

lock_record PTH_lock_table[PTH_lock_count];

// The stored indices 0 to 8; a worker's thread-local slot points at its own.
int stored_index[PTH_thread_count] = {0, 1, 2, 3, 4, 5, 6, 7, 8};

struct worker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable signal;
    bool sub_event = false;   // set by the caller to give the worker a task
    bool main_event = false;  // set by the worker when it has finished
    PTH_task task;
};

worker workers[PTH_thread_count];  // entries 1 to 8 are used

// Ends every running worker: each is given the empty task, which ends its
// loop, and joined.
void join_workers()
{
    for (int i = 1; i < PTH_thread_count; ++i) {
        worker& w = workers[i];
        if (!w.thread.joinable()) continue;
        {
            std::lock_guard<std::mutex> guard(w.mutex);
            w.task = PTH_task{};
            w.sub_event = true;
            w.signal.notify_all();
        }
        w.thread.join();
        w.sub_event = false;
        w.main_event = false;
    }
}

// Workers still waiting for tasks when the process exits are ended before
// the table is destroyed (after it, being made after it): a condition
// variable cannot be destroyed while a thread waits on it, so exit would
// hang.
struct workers_joined_at_exit {
    ~workers_joined_at_exit() { join_workers(); }
} join_at_exit;
PTH_failure_fn current_failure = nullptr;

struct routine_registry {
    PTH_routine routines[PTH_routine_limit] = {};
    int count = 0;

    void add(PTH_routine routine, const char* routine_name)
    {
        for (int i = 0; i < count; ++i) {
            if (routines[i] == routine) return;
        }
        if (count == PTH_routine_limit) {
            ERR_report("PTH", "PTH_INTERNALS", routine_name, ERR_mild_internal, 0,
                       "Too many functions already registered");
            return;
        }
        routines[count++] = routine;
    }

    void run() const
    {
        for (int i = 0; i < count; ++i) routines[i]();
    }
};

routine_registry prestart_routines;
routine_registry final_routines;

// Usage counters of one task, printed when statistics are asked for. They
// start at 0 with every task; nothing in the kernel counts into them.
int self_calls = 0;
int lock_takes[PTH_lock_count] = {};

void print_statistics()
{
    UTL_printf("PTH_self() calls: %d\n", self_calls);
    for (int n = 0; n < PTH_lock_count; ++n) {
        if (lock_takes[n] > 0) UTL_printf("Lock %20s: %7d\n", lock_names[n], lock_takes[n]);
    }
}

bool valid_lock(int n, const char* routine)
{
    if (n >= 0 && n < PTH_lock_count) return true;
    ERR_report("PTH", "PTH_INTERNALS", routine, ERR_mild_internal, 0, "Lock %d does not exist", n);
    return false;
}

void release(lock_record& lock)
{
    lock.owner = PTH_lock_free_owner;
    lock.count = 0;
    lock.holder = std::thread::id();
    lock.module = "";
    lock.routine = "";
    lock.section.unlock();
}

void PTH__worker_main(int index)
{
    PTH__index_slot = &stored_index[index];
    worker& w = workers[index];
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(w.mutex);
            w.signal.wait(guard, [&w] { return w.sub_event; });
        }
        const PTH_task task = w.task;
        if (task.function == nullptr) return;

        bool failed = false;
        try {
            ERR_protect([&task] { task.function(task.data); },
                        [&failed](const ERR_record&) { failed = true; });
        } catch (...) {
            failed = true;  // no failure may end the worker, nor the process
        }
        if (failed) {
            if (current_failure != nullptr) current_failure(task.data, index);
            ERR_note_unrecovered_error(index);
        }
        PTH_free_own_locks(index);

        std::lock_guard<std::mutex> guard(w.mutex);
        w.task = PTH_task{};
        w.sub_event = false;
        w.main_event = true;
        w.signal.notify_all();
    }
}

void give_task(int index, const PTH_task& task)
{
    worker& w = workers[index];
    {
        std::lock_guard<std::mutex> guard(w.mutex);
        w.task = task;
        w.main_event = false;
    }
    if (!w.thread.joinable()) w.thread = std::thread(PTH__worker_main, index);
    std::lock_guard<std::mutex> guard(w.mutex);
    w.sub_event = true;
    w.signal.notify_all();
}

void wait_until_finished(int index)
{
    worker& w = workers[index];
    std::unique_lock<std::mutex> guard(w.mutex);
    w.signal.wait(guard, [&w] { return w.main_event; });
}

void PTH__reraise_unrecovered_error()
{
    ERR_record failure;
    ERR_ask_unrecovered_error(&failure);
    if (failure.error_class == ERR_recovery_attempted) return;
    ERR_report(failure.module, failure.file, failure.routine, failure.error_class, failure.code, "");
}

int worker_limit()
{
    if (PTH_worker_count < 0) return 0;
    return PTH_worker_count > PTH_max_workers ? PTH_max_workers : PTH_worker_count;
}

}  // namespace

thread_local const int* PTH__index_slot = nullptr;

void PTH_get_lock(int n, const char* module, const char* routine, int thread)
{
    if (!valid_lock(n, "PTH_get_lock")) return;
    lock_record& lock = PTH_lock_table[n];
    const int index = thread < 0 ? PTH_self() : thread;
    if (lock.count > 0 && lock.holder == std::this_thread::get_id()) {
        ++lock.count;
        return;
    }
    lock.section.lock();
    lock.owner = index;
    lock.count = 1;
    lock.holder = std::this_thread::get_id();
    lock.module = module != nullptr ? module : "";
    lock.routine = routine != nullptr ? routine : "";
}

void PTH_free_lock(int n)
{
    if (!valid_lock(n, "PTH_free_lock")) return;
    lock_record& lock = PTH_lock_table[n];
    if (lock.count == 0) {
        ERR_report("PTH", "PTH_INTERNALS", "PTH_free_lock", ERR_mild_internal, 0,
                   "Lock %d is unlocked", n);
        return;
    }
    if (lock.holder != std::this_thread::get_id()) {
        ERR_report("PTH", "PTH_INTERNALS", "PTH_free_lock", ERR_mild_internal, 0,
                   "Lock %d is held by another thread", n);
        return;
    }
    if (lock.count == 1) {
        release(lock);
    } else {
        --lock.count;
    }
}

void PTH_free_own_locks(int thread)
{
    const int index = thread <= 0 ? PTH_self() : thread;
    const std::thread::id me = std::this_thread::get_id();
    for (int n = 0; n < PTH_lock_count; ++n) {
        lock_record& lock = PTH_lock_table[n];
        if (lock.count > 0 && lock.owner == index && lock.holder == me) {
            ERR_report("PTH", "PTH_INTERNALS", "PTH_free_own_locks", ERR_mild_internal, 0,
                       "Lock `%s' was not freed by thread %d (%s/%s)", lock_names[n], index,
                       lock.module, lock.routine);
            release(lock);
        }
    }
}

const char* PTH_lock_name(int n)
{
    return n >= 0 && n < PTH_lock_count ? lock_names[n] : nullptr;
}

int PTH_lock_owner(int n)
{
    return n >= 0 && n < PTH_lock_count ? PTH_lock_table[n].owner.load() : PTH_lock_free_owner;
}

void PTH_register_prestartroutine(PTH_routine routine)
{
    if (routine != nullptr) prestart_routines.add(routine, "PTH_register_prestartroutine");
}

void PTH_register_finalroutine(PTH_routine routine)
{
    if (routine != nullptr) final_routines.add(routine, "PTH_register_finalroutine");
}

void PTH_create_multiple(PTH_task_fn function, void* data, PTH_failure_fn failure)
{
    if (!PTH_multiprocessing_available) {
        ERR_report("PTH", "PTH_INTERNALS", "PTH_create_multiple", ERR_mild_internal, 0,
                   "Multiprocessing not available");
        return;
    }
    if (PTH_thread_system_running) {
        ERR_report("PTH", "PTH_INTERNALS", "PTH_create_multiple", ERR_exception, 0,
                   "Thread system already running");
    }
    prestart_routines.run();
    self_calls = 0;
    for (int& takes : lock_takes) takes = 0;
    current_failure = failure;
    PTH_thread_system_running = true;
    const int count = worker_limit();
    for (int i = 1; i <= count; ++i) give_task(i, PTH_task{function, data, i});
    for (int i = 1; i <= count; ++i) wait_until_finished(i);
    PTH_thread_system_running = false;
    final_routines.run();
    PTH__reraise_unrecovered_error();
    if (PTH_statistics) print_statistics();
}

void PTH__init_threads()
{
    for (int i = 0; i < PTH_thread_count; ++i) stored_index[i] = i;
    PTH__index_slot = &stored_index[0];
}

void PTH__stop_threads(int action)
{
    if (action == 2) join_workers();
    prestart_routines.count = 0;
    final_routines.count = 0;
}

void PTH__init_locks(int action)
{
    for (lock_record& lock : PTH_lock_table) {
        if (lock.count > 0 && lock.holder == std::this_thread::get_id()) {
            lock.count = 1;
            release(lock);
        }
        lock.owner = PTH_lock_free_owner;
        lock.module = "";
        lock.routine = "";
    }
    (void)action;  // the sections live for the process: nothing to create or delete
}
