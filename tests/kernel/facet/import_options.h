// The faceting the import asks for, as the tests and benchmarks of whole
// bodies make it: the options `Import` passes with its use-default flag
// clear, and the routine of the not-available failure a failed call
// stopped at. No test
// framework, so that the benchmarks share it too.
#pragma once

#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"

#include <string>

namespace import_mesh {

// The routine of the not-available failure the last call stopped at, ""
// when none.
inline std::string unavailable_met()
{
    for (int n = 0; n > -ERR_ring_size; --n) {
        ERR_record r;
        ERR_ask_nth_error(&r, n);
        if (r.code == ERR_code_not_available) return r.routine;
    }
    return "";
}

// The options `Import` passes with its use-default flag clear, for a chord
// tolerance in metres; the tables it reads and the notes.
inline GM_facet_options import_options(double tolerance)
{
    GM_facet_options options{};
    options.o_t_version = 1;
    options.shape = 20502;
    options.match = 20522;
    options.view_dependence = 20540;
    options.view_test = 20560;
    options.max_facet_sides = 3;
    options.use_tol1_dist = options.use_tol2_dist = options.use_tol3_dist = 1;
    options.tol1_dist = options.tol2_dist = options.tol3_dist = tolerance;
    options.choice.o_t_version = 1;
    for (int table : {0, 2, 3, 4, 6, 7, 11, 15}) options.choice.tables[table] = 1;
    return options;
}

}  // namespace import_mesh
