// PTH: kernel threads and numbered locks.
//
// Every kernel thread has a small index: 0 for the application's thread, 1 to
// 8 for workers. Per-thread kernel state lives in arrays of nine indexed by it.
// Workers run only inside `PTH_create_multiple`, and only while a worker
// count is configured (none in this system: `PTH_self` answers 0). The 48
// numbered locks are re-entrant and guard module data shared between workers.
#pragma once

inline constexpr int PTH_max_workers = 8;
inline constexpr int PTH_thread_count = 9;   // entries of every per-thread array
inline constexpr int PTH_lock_count = 48;
inline constexpr int PTH_lock_free_owner = 10;  // owner of a free lock
inline constexpr int PTH_routine_limit = 60;    // routines per registry

// Lock numbers used by the kernel's own modules (the full table of names is
// in pth_internals.cpp).
inline constexpr int PTH_lock_DS = 0;
inline constexpr int PTH_lock_ERR = 1;
inline constexpr int PTH_lock_UTL_print = 47;

// A kernel thread index, 0 to 8.
using PTH_thread_index = int;

using PTH_task_fn = void (*)(void* data);
using PTH_failure_fn = void (*)(void* data, int thread);
using PTH_routine = void (*)();

// The task handed to one worker.
struct PTH_task {
    PTH_task_fn function = nullptr;  // null makes the worker end
    void* data = nullptr;
    int thread = 0;
};

// On between the start and the end of `PTH_create_multiple`.
extern bool PTH_thread_system_running;
// Set by the worker configuration of the modeller start.
extern bool PTH_multiprocessing_available;
extern int PTH_worker_count;
// Set by the worker configuration when a negative worker count was asked
// for: every `PTH_create_multiple` then prints its usage counters.
extern bool PTH_statistics;

// The calling worker's slot in the table of stored indices (null on the
// application's thread); set once as each worker starts.
extern thread_local const int* PTH__index_slot;

// The calling thread's kernel index: 0 whenever the thread system is not
// running, else the worker's index (0 for the starting thread). Inline: the
// node store and the error holds ask for it on every call.
inline PTH_thread_index PTH_self()
{
    if (!PTH_thread_system_running) return 0;
    return PTH__index_slot != nullptr ? *PTH__index_slot : 0;
}

// Takes lock n for `thread` (below 0: the calling thread). A thread that
// already holds the lock only counts up; otherwise it waits for the lock and
// becomes its owner with count 1, recording module and routine as holder.
void PTH_get_lock(int n, const char* module, const char* routine, int thread);

// Frees one take of lock n: a free lock reports class 2 "Lock %d is unlocked";
// the last take releases it; a higher count only counts down.
void PTH_free_lock(int n);

// Lock n held for the lifetime of the object, taken only while kernel
// threads run (the calling thread's take, freed on every exit).
class PTH_lock_scope {
public:
    PTH_lock_scope(int n, const char* module, const char* routine) : n_(PTH_thread_system_running ? n : -1)
    {
        if (n_ >= 0) PTH_get_lock(n_, module, routine, -1);
    }
    ~PTH_lock_scope()
    {
        if (n_ >= 0) PTH_free_lock(n_);
    }
    PTH_lock_scope(const PTH_lock_scope&) = delete;
    PTH_lock_scope& operator=(const PTH_lock_scope&) = delete;

private:
    int n_;
};

// Releases, with a class-2 report naming lock and holder, every lock the
// thread (0 or below: the calling thread) still holds.
void PTH_free_own_locks(int thread);

// The lock's name ("DS", ..., "UTL_print") and its owner's index (10 when
// free); null and 10 for a number outside 0 to 47.
const char* PTH_lock_name(int n);
int PTH_lock_owner(int n);

// Registers a routine run before workers start / after all workers finished.
// A routine already registered keeps its place; beyond 60, class 2 "Too many
// functions already registered" and nothing is added.
void PTH_register_prestartroutine(PTH_routine routine);
void PTH_register_finalroutine(PTH_routine routine);

// Runs function(data) on every worker and returns when all have finished.
// Without multiprocessing: class 2 "Multiprocessing not available" and
// nothing runs. A failure of a task is handed to `failure` with (data,
// worker) and re-reported on this thread after all workers finished. With
// `PTH_statistics` on, the counters of the task (index asks and lock takes,
// from 0 at its start) are printed at its end.
void PTH_create_multiple(PTH_task_fn function, void* data, PTH_failure_fn failure);

// Start and stop of the thread module (action 1 start, 2 stop).
void PTH__init_threads();
void PTH__stop_threads(int action);
void PTH__init_locks(int action);
