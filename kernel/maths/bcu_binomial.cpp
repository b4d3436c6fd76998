// The B-curve evaluators' binomial table: rows 0 to 24 stored flat (row r
// from element r(r+1)/2, 325 doubles), static for the session, and for each
// kernel thread an optional extension covering rows 0 to N in work memory.
//
// Invariants: the static table is read-only after it is built; a thread's
// extension, when present, covers `extended_rows` rows and lives from a
// kind-2 request that needed it to the thread's next kind-1 request.
#include "kernel/maths/bcu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/bge.h"

#include <array>

namespace {

constexpr int static_rows = 25;
constexpr int static_size = static_rows * (static_rows + 1) / 2;

constexpr int row_start(int r) { return r * (r + 1) / 2; }

// Appends rows `from` to `last` to a flat table whose earlier rows are set.
constexpr void fill_rows(double* table, int from, int last)
{
    for (int r = from; r <= last; ++r) {
        table[row_start(r)] = 1.0;
        table[row_start(r) + r] = 1.0;
        for (int j = 1; j < r; ++j)
            table[row_start(r) + j] = table[row_start(r - 1) + j - 1] + table[row_start(r - 1) + j];
    }
}

constexpr std::array<double, static_size> build_static()
{
    std::array<double, static_size> t{};
    t[0] = 1.0;
    fill_rows(t.data(), 1, static_rows - 1);
    return t;
}

std::array<double, static_size> static_table = build_static();

struct thread_extension {
    double* table = nullptr;
    int row_count = 0;  // N + 1
    int last_row = 0;   // N
    int size = 0;       // (N + 1)(N + 2)/2
};
thread_extension extensions[PTH_thread_count];

}  // namespace

const double* BCU_binomial_table(int kind, int rows)
{
    if (kind == BCU_binomials_build) {
        static_table = build_static();
        for (thread_extension& e : extensions) e = {};
        return nullptr;
    }
    thread_extension& mine = extensions[PTH_self()];
    if (kind == BCU_binomials_release) {
        if (mine.table != nullptr) BGE_free(mine.table);
        mine = {};
        return nullptr;
    }
    if (rows < static_rows) return static_table.data();
    if (mine.table != nullptr && mine.last_row >= rows) return mine.table;

    if (mine.table != nullptr) BGE_free(mine.table);
    const int size = (rows + 1) * (rows + 2) / 2;
    auto* table = static_cast<double*>(BGE_alloc(static_cast<int>(sizeof(double)) * size));
    for (int i = 0; i < static_size; ++i) table[i] = static_table[i];
    fill_rows(table, static_rows, rows);
    mine = {table, rows + 1, rows, size};
    return table;
}

void BCU_forget_thread_binomials()
{
    const int workers = PTH_worker_count < PTH_max_workers ? PTH_worker_count : PTH_max_workers;
    for (int thread = 1; thread <= workers; ++thread) extensions[thread] = {};
}
