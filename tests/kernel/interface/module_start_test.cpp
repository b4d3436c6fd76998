// Module start routines and the printers they register: answers to start,
// second start and stop, unknown actions, the start-all marker, the worker
// configuration and the texts of the printers.
#include "kernel/base/err.h"
#include "kernel/interface/gm.h"
#include "kernel/interface/gm_error.h"
#include "kernel/interface/init.h"
#include "kernel/base/utl.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/aga.h"
#include "kernel/maths/gds.h"
#include "kernel/model/gmf.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the answers table: a start routine and the four answers expected when it is called
// with the actions 1, 1, 2 and 1, in that order.
struct answers_case {
    const char* name;
    INIT_start_routine routine;
    int first, second, stop, after_stop;
};

// A routine that keeps a started flag answers 1, 2, 3, 1: the second start meets the flag and the
// stop clears it. One without a flag answers 1, 1, 3, 1, so its answers cannot tell whether it was
// started before.
TEST(ModuleStart, AnswersOfStartSecondStartAndStop)
{
    ERR_set_printing(0);
    const answers_case cases[] = {
        {"flagged routine", BOX_init, 1, 2, 3, 1},
        {"flagged routine with own steps", CNS_init, 1, 2, 3, 1},
        {"routine without a flag", ALL_init, 1, 1, 3, 1},
        {"another routine without a flag", HID_init, 1, 1, 3, 1},
        {"checker starts on every call", GCH_init, 1, 2, 3, 1},
        {"blending sets its flag first", BLE_init, 1, 2, 3, 1},
        {"routine needing the point printers keeps no flag", MAS_init, 1, 1, 3, 1},
    };
    // The calls of a row build on one another, so their order is fixed. A row also presumes that
    // its module is stopped when it begins; otherwise a flagged routine would answer 2 where 1 is
    // expected.
    for (const answers_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.routine(1), c.first);
        EXPECT_EQ(c.routine(1), c.second);
        EXPECT_EQ(c.routine(2), c.stop);
        EXPECT_EQ(c.routine(1), c.after_stop);
        // This last stop undoes the start just checked, so later tests in the same process find
        // the module stopped.
        c.routine(2);
    }
}

// An unknown action mostly answers 3, the same as a stop, so the answer alone does not show that
// it was refused. The last error record does: it names the routine and gives the class, which is
// an interface error for QCS_init and an internal one for ISS_init.
TEST(ModuleStart, UnknownActions)
{
    ERR_set_printing(0);
    EXPECT_EQ(QCS_init(5), 3);
    ERR_record last;
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "QCS_init");
    EXPECT_EQ(last.error_class, ERR_mild_interface);

    // The flag has to be set first. Without this start, the answer 1 further down would not show
    // that action 0 had cleared anything.
    EXPECT_EQ(ISS_init(1), 1);
    EXPECT_EQ(ISS_init(0), 3);
    ERR_last_error(&last);
    EXPECT_STREQ(last.routine, "ISS_init");
    EXPECT_EQ(last.error_class, ERR_mild_internal);
    // With the flag still set this start would answer 2.
    EXPECT_EQ(ISS_init(1), 1) << "action 0 cleared the flag";
    EXPECT_EQ(ISS_init(2), 3);

    // This routine hands an unknown action back as its answer, 7 for 7, where the two above answer
    // 3. The start that follows answers 1, so action 7 has not set the flag.
    EXPECT_EQ(KI__init_rollback(7), 7);
    EXPECT_EQ(KI__init_rollback(1), 1);
    EXPECT_EQ(KI__init_rollback(1), 2);
    EXPECT_EQ(KI__init_rollback(2), 3);
}

// Steps that a routine takes on every start call, before it tests its flag:
// a second start answers 2 and has still taken them.
TEST(ModuleStart, StepsTakenOnEveryStartCall)
{
    // Either 1 or 2 will do here, since the module may already be started. Only the refusal, 3,
    // makes the rest pointless.
    ASSERT_NE(ICC_init(1), 3);
    // The switch is turned off between the two starts so that the second has something to change.
    // The setter's result is kept as the earlier value and put back at the end.
    const bool saved = ICC_set_pwl_switch(false);
    EXPECT_EQ(ICC_init(1), 2);
    EXPECT_TRUE(ICC_pwl_switch()) << "the curve/curve switch is on again";
    ICC_init(2);
    ICC_set_pwl_switch(saved);
}

TEST(ModuleStart, TheCoincidenceOptionIsOffAfterEveryStart)
{
    // The first argument chooses between setting the option (true) and reading it (false). It is
    // set before the start so that a 0 read afterwards must come from the start.
    COI_surface_option(true, 1);
    ASSERT_NE(COI_init(1), 3);
    // The read is given 1 as its second argument and still answers 0, so that argument is not what
    // comes back.
    EXPECT_EQ(COI_surface_option(false, 1), 0) << "a start clears the option; a read changes nothing";
    // The first start has left the option at 0, so it is set again; otherwise the second start
    // could do nothing and the test would still pass.
    COI_surface_option(true, 1);
    EXPECT_EQ(COI_init(1), 2);
    EXPECT_EQ(COI_surface_option(false, 0), 0) << "a start of a started module clears it too";
    COI_init(2);
}

// Serves as a recognisable callback: the test compares its address and does not depend on what it
// returns.
int module_start_test_close(int) { return 0; }

// The delta sub-start empties the application's callbacks only for action 1;
// the module's stop hands it action 2, which leaves them.
TEST(ModuleStart, DeltaCallbacksAreEmptiedByTheStartOnly)
{
    // Reads back the close callback alone. The query fills six slots in one call, so five more
    // variables are needed to receive the others.
    auto close_slot = [] {
        GMF_delta_open_for_write_f w;
        GMF_delta_open_for_read_f r;
        GMF_delta_close_f c;
        GMF_delta_write_f wr;
        GMF_delta_read_f rd;
        GMF_delta_delete_f d;
        GMF_ask_delta_callbacks(&w, &r, &c, &wr, &rd, &d);
        return c;
    };
    // The close slot is the one slot given a callback, so it alone can show whether the callbacks
    // were emptied.
    GMF_register_delta_callbacks(nullptr, nullptr, module_start_test_close, nullptr, nullptr, nullptr);
    // Actions 2 and 7 both answer 3, so the slot has to be looked at after each to see that
    // neither emptied it.
    EXPECT_EQ(GMF_init_callbacks(2), 3);
    EXPECT_EQ(close_slot(), &module_start_test_close);
    EXPECT_EQ(GMF_init_callbacks(7), 3);
    EXPECT_EQ(close_slot(), &module_start_test_close);

    // Stopping first makes the next start a first one, whatever ran before; it has to answer 1 and
    // go through the sub-start.
    GMF_init(2);
    EXPECT_EQ(close_slot(), &module_start_test_close) << "a stop keeps the callbacks";
    EXPECT_EQ(GMF_init(1), 1);
    EXPECT_EQ(close_slot(), nullptr);
    // The start has just emptied the slots, so the callback is registered again for the second
    // start to keep or lose.
    GMF_register_delta_callbacks(nullptr, nullptr, module_start_test_close, nullptr, nullptr, nullptr);
    EXPECT_EQ(GMF_init(1), 2);
    EXPECT_EQ(close_slot(), &module_start_test_close) << "a second start does nothing";
    // Called directly, the sub-start does not ask whether the module is started: it empties the
    // slots here although GMF_init(1) had just answered 2.
    EXPECT_EQ(GMF_init_callbacks(1), 1);
    EXPECT_EQ(close_slot(), nullptr);
    GMF_init(2);
}

// Placed in a registry entry, this makes the module of that entry count as absent to the start
// routines that ask for it.
bool module_start_test_absent() { return false; }

struct module_start_test_needs_case {
    const char* name;
    INIT_start_routine routine;
    // An index into the registry that INIT_modules() gives, not a count.
    int needed;  // position of the module it needs
};

// Shared by the handler below and the test that reads it. It is set to 0 just before the call to
// be counted, so earlier events do not matter.
int module_start_test_domain_events = 0;
void module_start_test_count_domain_event() { ++module_start_test_domain_events; }

// A start whose needed module is absent answers 3 and takes none of its
// steps: not even the common ones, so the maths library's domain handler
// set before it is still the one called; and once the module is back, the
// next start answers 1, not 2. The routine after the point printers keeps
// no started flag and answers 1 after every start, so for it only the
// kept handler tells that the refused start did nothing.
TEST(ModuleStart, AStartNeedingAnAbsentModuleAnswersThreeAndStaysUnstarted)
{
    ERR_set_printing(0);
    const module_start_test_needs_case cases[] = {
        {"the list module needs the data structure", LIS_init, INIT_DS},
        {"the routine after the point printers needs them", MAS_init, INIT_MAR},
    };
    // Assignments through modules have to reach the registry that the start routines consult. If
    // they changed a copy, the start would find its needed module present and would not answer 3.
    auto modules = INIT_modules();
    for (const module_start_test_needs_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The module must be stopped here: if it were started, a later answer of 2 could not be
        // told from a flag set by the refused start.
        c.routine(2);
        // Installed after the stop and before the refused start, so that start is the one call
        // that could replace it before the count is taken.
        AGA_set_domain_handler(module_start_test_count_domain_event);
        // The module is absent for one call only. Its own test is put back before anything is
        // checked, so the next row and later tests see the registry as it was.
        const INIT_presence_test saved = modules[c.needed].present;
        modules[c.needed].present = module_start_test_absent;
        const int refused = c.routine(1);
        modules[c.needed].present = saved;
        EXPECT_EQ(refused, 3);
        module_start_test_domain_events = 0;
        // The square root of a negative number is a domain error, so it calls whichever handler is
        // installed. A count of 1 means it is still the counting one; had the start installed
        // another, the count would stay 0.
        AGA_sqrt(-1.0);
        EXPECT_EQ(module_start_test_domain_events, 1) << "the refused start left the domain handler alone";
        // The counting handler is taken out before the module is started for real.
        AGA_set_domain_handler(UTL_init_option());
        EXPECT_EQ(c.routine(1), 1) << "the refused start left the module unstarted (one without a flag answers 1 anyway)";
        c.routine(2);
    }
}

TEST(ModuleStart, StartAllMarkerAnswersTwoOnceSet)
{
    // Action 2 answers 3 whether or not the marker is set, so it can be checked before the marker
    // is known to be set.
    EXPECT_EQ(TMP_init(2), 3);
    // The answer is not checked: a start of everything earlier in the process may have set the
    // marker already, and a stop does not clear it. From here on it is certainly set.
    TMP_init(1);
    EXPECT_TRUE(INIT_start_all_marker());
    EXPECT_EQ(TMP_init(1), 2);
    EXPECT_EQ(TMP_init(2), 3);
    EXPECT_TRUE(INIT_start_all_marker()) << "a stop leaves the marker set";
}

TEST(ModuleStart, RegistryHoldsSixtyOneModulesInTheirOrder)
{
    // The named positions tie the INIT_ constants to the table: moving an entry without its
    // constant makes a start routine ask for the wrong module. Positions 51 and 52 are checked by
    // number.
    auto modules = INIT_modules();
    EXPECT_STREQ(modules[0].name, "ALL_init");
    EXPECT_STREQ(modules[INIT_DS].name, "DS_init");
    EXPECT_STREQ(modules[INIT_ERR].name, "ERR_module_init");
    EXPECT_STREQ(modules[INIT_KIU].name, "KIU_init");
    EXPECT_STREQ(modules[INIT_LIS].name, "LIS_init");
    EXPECT_STREQ(modules[INIT_MOD].name, "MOD_init");
    EXPECT_STREQ(modules[INIT_PTH].name, "PTH_init");
    EXPECT_STREQ(modules[51].name, "RES_init");
    EXPECT_STREQ(modules[52].name, "DS_class_init");
    EXPECT_EQ(modules[INIT_MARKER].start, &TMP_init);
    // Each entry's test is called through the table, so an entry without one would fail here too.
    for (const INIT_module& m : modules) EXPECT_TRUE(m.present()) << m.name;
}

// Follows one configuration through its derived counts on four processors. As a single number, 0
// gives one worker per processor (4), 1 gives none, and -3 gives 3 as well as marking the request
// negative.
TEST(WorkerConfiguration, WorkersDerivedForFourProcessors)
{
    // The processor count is shared by the tests of this suite, so each sets its own first and
    // hands back 0 at the end.
    PTH_set_active_processors(4);
    ASSERT_EQ(PTH_set_worker_config(0, 1, false), 0);
    EXPECT_EQ(PTH_derived_workers(4), 0) << "the default configuration starts no worker";
    EXPECT_EQ(PTH_set_worker_count(0), 0);
    EXPECT_EQ(PTH_derived_workers(4), 4);
    EXPECT_EQ(PTH_set_worker_count(1), 0);
    EXPECT_EQ(PTH_derived_workers(4), 0);
    EXPECT_EQ(PTH_set_worker_count(-3), 0);
    EXPECT_EQ(PTH_derived_workers(4), 3);
    EXPECT_TRUE(PTH_worker_request_negative());
    // The answer 2 means refused and 0 means accepted. The next call asks for 3 workers on each of
    // 4 processors, and 12 is above the limit of 8.
    EXPECT_EQ(PTH_set_worker_config(2, -1, false), 2) << "a negative count is refused";
    EXPECT_EQ(PTH_set_worker_config(1, 3, false), 2) << "twelve workers are more than eight";
    PTH_set_worker_config(0, 1, false);
    PTH_set_active_processors(0);
}

// A count per processor accepted on four processors gives more than eight
// workers once six are active: applying it again caps the workers at eight.
TEST(WorkerConfiguration, AppliedAgainOnMoreProcessorsTheWorkersAreCappedAtEight)
{
    PTH_set_active_processors(4);
    // Two workers on each of 4 processors make 8, exactly the limit, so the configuration is
    // accepted. With 6 processors the same setting asks for 12.
    ASSERT_EQ(PTH_set_worker_config(1, 2, false), 0);
    PTH_set_active_processors(6);
    // Applying does not refuse as setting does: it answers 0 and lowers 12 to PTH_max_workers.
    EXPECT_EQ(PTH_apply_worker_config(), 0);
    EXPECT_EQ(PTH_worker_count, PTH_max_workers);
    EXPECT_TRUE(PTH_multiprocessing_available);
    // Setting alone leaves PTH_worker_count as it is; the count drops to 0 once the configuration
    // has been applied.
    PTH_set_worker_config(0, 1, false);
    PTH_apply_worker_config();
    EXPECT_EQ(PTH_worker_count, 0);
    PTH_set_active_processors(0);
}

// A negative one-integer request asks the thread system for statistics,
// which the configuration applied at the thread module's start switches on.
TEST(WorkerConfiguration, ANegativeRequestAppliedSwitchesStatisticsOn)
{
    PTH_set_active_processors(4);
    // The signs alternate so that statistics must go on, off, on and off again. A version that
    // only ever switched them on would fail at 3.
    for (const int n : {-3, 3, -1, 1}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(PTH_set_worker_count(n), 0);
        ASSERT_EQ(PTH_apply_worker_config(), 0);
        EXPECT_EQ(PTH_statistics, n < 0);
    }
    PTH_set_worker_count(1);
    PTH_apply_worker_config();
    PTH_set_active_processors(0);
}

// ---------------------------------------------------------------------------
// Printers
// ---------------------------------------------------------------------------

template <class... Args>
std::string printed(const char* format, const Args&... args)
{
    // The buffer's size is handed on with it, so the formatter knows where to stop. The expected
    // texts of this file are far shorter than 2048 bytes.
    char buffer[2048] = {};
    const auto list = UTL_make_args(args...);
    UTL__vformat(buffer, sizeof buffer, format, list);
    return buffer;
}

TEST(ModulePrinters, FaultAndFailureCodes)
{
    // An escape can be printed only once it is registered, so the registration comes before the
    // first print.
    INIT_register_check_printer();
    INIT_register_ifail_printer();
    EXPECT_EQ(printed("$GCH_err", 27), "Bad limit type");
    EXPECT_EQ(printed("$GCH_err", 57), "???");
    EXPECT_EQ(printed("$GCH_err", 160), "Bad tolerant bounded curve");
    EXPECT_EQ(printed("$GCH_err", -1), "???");
    // The minus sign asks for the short form: the name without the explanation in parentheses.
    EXPECT_EQ(printed("$-ki_ifail", 22), "KI_not_a_tag");
    EXPECT_EQ(printed("$ki_ifail", 22), "KI_not_a_tag (tag is invalid or dead)");
    EXPECT_EQ(printed("$ki_ifail", 5), "Unknown ifail code 5");
}

TEST(ModulePrinters, ErrorRecordAndCode)
{
    INIT_register_error_printers();
    // The braces zero the record, so argument number 0, an empty argument name and entity 0 are
    // what the first text shows as unset or null.
    GM_ERROR_sf error{};
    std::snprintf(error.function, sizeof error.function, "GM_PART_receive");
    std::snprintf(error.code_token, sizeof error.code_token, "GM_ERROR_key_not_found");
    error.code = 58;
    error.severity = GM_ERROR_mild;
    // An index of -1 means none. With argument number 0 it prints as "(unset)"; once the argument
    // has a number, as below, the line is left out.
    error.argument_index = -1;
    EXPECT_EQ(printed("$GM_ERROR_sf", error),
              "GM_ERROR: function: GM_PART_receive\n"
              "          code:     GM_ERROR_key_not_found\n"
              "          severity: GM_ERROR_mild\n"
              "          argno:    0\n"
              "          argname:  (unset)\n"
              "          argindex: (unset)\n"
              "          entity:   GM_ENTITY_null");
    error.argument_number = 2;
    std::snprintf(error.argument_name, sizeof error.argument_name, "options");
    error.entity = 17;
    error.severity = 9;
    // The escape is spelled differently from the one above, yet it prints the same kind of record,
    // so both spellings have to stay registered.
    EXPECT_EQ(printed("$GM_error_sf", error),
              "GM_ERROR: function: GM_PART_receive\n"
              "          code:     GM_ERROR_key_not_found\n"
              "          severity: GM_ERROR_ unknown (should not happen)\n"
              "          argno:    2\n"
              "          argname:  options\n"
              "          entity:   17");
    EXPECT_EQ(printed("$GM_error_code_t", 58), "GM_ERROR_key_not_found");
}

TEST(ModulePrinters, NullPointsPrintTheirHeaderAlone)
{
    INIT_register_point_printers();
    // A typed pointer, so the argument list receives a pointer argument with the value null.
    const void* none = nullptr;
    EXPECT_EQ(printed("$svec", none), "svec : null\n");
    EXPECT_EQ(printed("$cvec", none), "cvec : null\n");
}

// The curve-point, bounded-curve and blend-side printers: each line as it
// stands, a missing end named, the curve printed last (the end's, else the
// start's). The node escape's own text is taken as it prints.
TEST(ModulePrinters, TolerantPointsBoundedCurvesAndBlendSides)
{
    INIT_register_point_printers();
    const void* none = nullptr;
    // The curves of the records below are null, so this is the text expected wherever a curve is
    // printed.
    const std::string null_node = printed("$node", none);
    const cvec start{nullptr, {1, 2, 3}, 0.5};
    const cvec end{nullptr, {4, 5, 6}, 2.5};
    tol_cvec tol_start{nullptr, {1, 2, 3}, 0.5, 0.01, {1, 2, 2.5}};
    tol_cvec tol_end{nullptr, {4, 5, 6}, 2.5, 0.02, {4, 5, 5.5}};
    const bounded_curve both{&start, &end};
    const bounded_curve start_only{&start, nullptr};
    const bounded_curve neither{nullptr, nullptr};
    const tol_bounded_curve tol_both{&tol_start, &tol_end, 0.03};
    const tol_bounded_curve tol_end_only{nullptr, &tol_end, 0.03};
    const GDS_blend_side side{nullptr, 2.0, 0.5, 'R'};

    // The expected lines are built with $v and $f, so the test fixes labels and order but not how
    // numbers look. The plain and tolerant ends have equal points and parameters, which lets both
    // kinds of curve share these lines.
    const std::string start_lines = printed("start pvec : $v\nstart parm : $f\n", start.pvec, start.t);
    const std::string end_lines = printed("end   pvec : $v\nend   parm : $f\n", end.pvec, end.t);
    const std::string tol_end_lines =
        end_lines + printed("end   tol  : $f\nend   cntr : $v\n", tol_end.tol, tol_end.cntr);
    const struct {
        const char* name;
        const char* format;
        // An untyped pointer lets one table hold records of different types. The escape alone
        // decides how the record is read, so the two must match in every row.
        const void* value;
        std::string text;
    } cases[] = {
        {"a null tolerant cvec prints its header alone", "$tol_cvec", nullptr, "tol_cvec : null\n"},
        {"a tolerant cvec", "$tol_cvec", &tol_start,
         printed("tol_cvec : $p\npvec : $v\nparm : $f\ntol  : $f\ncntr : $v\ncurve: ",
                 static_cast<const void*>(&tol_start), tol_start.pvec, tol_start.t, tol_start.tol, tol_start.cntr) +
             null_node},
        {"both ends, then the curve", "$bounded_curve", &both, start_lines + end_lines + "curve      : " + null_node},
        {"a null end is named, the start's curve printed", "$bounded_curve", &start_only,
         start_lines + "end_cvec : null pointer\n" + "curve      : " + null_node},
        {"two null ends and no curve line", "$bounded_curve", &neither,
         "start_cvec : null pointer\nend_cvec : null pointer\n"},
        {"tolerant ends, the mid tolerance, the curve", "$tol_bounded_curve", &tol_both,
         start_lines + printed("start tol  : $f\nstart cntr : $v\n", tol_start.tol, tol_start.cntr) + tol_end_lines +
             printed("mid   tol  : $f\n", 0.03) + "curve      : " + null_node},
        {"a null tolerant start", "$tol_bounded_curve", &tol_end_only,
         "start_cvec : null pointer\n" + tol_end_lines + printed("mid   tol  : $f\n", 0.03) + "curve      : " +
             null_node},
        {"a blend side without its surface", "$under_data", &side,
         printed("underlying surface : null pointer\nrange : $f\nthumb weight : $f\nblend type : $c\n", 2.0, 0.5,
                 'R')},
    };
    for (const auto& k : cases) EXPECT_EQ(printed(k.format, k.value), k.text) << k.name;
}

}  // namespace
