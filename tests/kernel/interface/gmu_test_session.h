// A minimal kernel session for the interface frame's tests: the frustrum,
// the node store's allocator, temporary frames, permanent nodes and tags,
// the resolution module, and the interface flags as the modeller start
// leaves them (argument checking on, journalling off, gate on, started).
// Each test starts with empty temporary memory, no call running and no
// last error, and ends with the fatal mark and every hook cleared. The
// session lives for one suite: it is given back when the suite ends, so
// that a full session (`GM_session_start`) can start after it in the same
// process, and it is started afresh after one.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/kiu.h"
#include "kernel/maths/res.h"
#include "frustrum/fru.h"

#include <gtest/gtest.h>

namespace gmu_test {

// Node types that take low tags, as the modeller start registers them.
inline constexpr int entity_types[] = {BODY_nt, SHELL_nt, FACE_nt, LOOP_nt, EDGE_nt,
                                       HALFEDGE_nt, VERTEX_nt, PLANE_nt, TRANSFORM_nt};

inline bool& session_running()
{
    static bool running = false;
    return running;
}

inline void start_session_once()
{
    bool& started = session_running();
    if (started) return;
    int status = 0;
    FRU_start(&status);
    DS_init_table();
    DS_class_init(1);
    DS__HA_init(1);
    DS__SA_init(1);
    DS__TM_init(1);
    DS_PM_init(1);
    DS__init_tags();
    DS_set_user_field_types(entity_types, static_cast<int>(std::size(entity_types)));
    RES_init(1);
    started = true;
}

// Gives back what `start_session_once` took, in the reverse order, the
// frustrum's memory included, and leaves the modeller stopped.
inline void stop_session()
{
    bool& started = session_running();
    if (!started) return;
    GMU_set_modeller_started(false);
    RES_init(2);
    DS_free_table();
    DS_PM_init(2);
    DS__TM_init(2);
    DS__SA_init(2);
    DS_class_init(2);
    int status = 0;
    FSTOP(&status);
    started = false;
}

inline void reset_interface()
{
    ERR_init();
    ERR_empty_handler_stack();
    ERR_clear_session_unusable();
    ERR_set_unhandled_hook(nullptr);
    ERR_set_poll_hook(nullptr);
    ERR_set_report_filter(nullptr);
    ERR_clear_pending();
    GMU__reset_call_state();
    GMU__reset_error_state();
    GMU_register_error_handler(nullptr);
    GMU_set_memory_callbacks(nullptr, nullptr);
    GMU_set_call_flags(true, false, true);
    GMU_set_modeller_started(true);
    GMU_heavy_call_count = 0;
    RES_set_length_scale(RES_session_linear(), false, -1);
}

class Session : public ::testing::Test {
protected:
    static void TearDownTestSuite() { stop_session(); }
    void SetUp() override
    {
        start_session_once();
        reset_interface();
        DS_temp_clear(nullptr);
    }
    void TearDown() override
    {
        reset_interface();
        DS_temp_clear(nullptr);
    }

    static bool temporary_memory_empty() { return DS__tm_chain_empty(0); }
};

// One heavy or light test call whose work is `work`. The descriptor names
// two arguments, the second in its print-escape form.
template <class Work>
GM_ERROR_code_t test_call(const char* name, bool heavy, Work&& work)
{
    static GMU_fn_descriptor descriptor;
    static GMU_arg_name names[2];
    std::snprintf(names[0], sizeof names[0], "%s", "n_topols");
    std::snprintf(names[1], sizeof names[1], "%s", "$GMU_int_array(topols , n_topols)");
    return GMU_call(descriptor, name, 2, names, heavy,
                    GMU_steps{[] {}, [] { return true; }, std::forward<Work>(work), [] {}});
}

inline GM_ERROR_sf last_error()
{
    GM_ERROR_sf error{};
    GMU_ask_last_error(&error);
    return error;
}

}  // namespace gmu_test
