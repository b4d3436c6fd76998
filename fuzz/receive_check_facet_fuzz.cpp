// libFuzzer target of what an import does with a received part: every input
// is a transmit body (after the frustrum's text header) received through
// `MOD_receive_part` into the current partition of a started session; each
// body received is then put through the received-body check with its heal
// of small gaps (`GMU_check_received_part`, which the import calls before
// it facets), and a body the check passes is faceted into tables at a
// coarse tolerance, as the import facets it (convex triangles, shells with
// shared threads). The first byte chooses the form (even: text, odd:
// binary); the rest is the body.
//
// What must hold for every input: the receive, the check, the heal and the
// faceter answer, never crash, read or write outside their memory, or hang;
// no failure unwinds out of any of them; no receive is left in progress and
// no temporary block of the receive survives it, nor a frustrum block one of
// them took outside the node store's hunks; the session stays usable; and
// the next receive, check and faceting of a sound file work. What a receive
// attaches is freed after it. A breach aborts, which libFuzzer reports as a
// finding.
//
// The trees that the check and the faceter cache on B-curves and B-surfaces
// live in the outer temporary frame by design, outliving the call that made
// them, until the interface clears the whole chain (every 102nd outermost
// call); this target clears it after each input in the same way, so only
// the receive is held to leave no temporary block.
#include "bench/bench_node_store.h"
#include "fuzz/fuzz_paths.h"
#include "fuzz/fuzz_store.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
#include "kernel/facet/fct.h"
#include "kernel/facet/ren.h"
#include "kernel/interface/gmu.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/model/mod.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"
#include "frustrum/fru.h"

// The cube graph the transfer tests build node by node: the sound file
// received after every input.
#include "tests/kernel/transfer/cube_fixture.cpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char sound_file[] = "sound_cube";

// The faceting distance (metres): coarse, so that an input of large faces
// costs the faceter little, yet every face is still trimmed and threaded.
constexpr double coarse_distance = 1e-3;

[[noreturn]] void fail(const char* what) { fuzz_store::fail("receive_check_facet_fuzz", what); }

// A session started once, in a scratch directory of its own: the node
// store, the schema module, the resolution settings, one current model
// partition, the system attribute definitions and a bulletin board; and a
// sound file of one coloured cube written there.
void start_session()
{
    fuzz_store::start_model_session("receive_check_facet_fuzz");
    node* cube = build_cube(true).body;
    if (DS_transmit_parts(1, &cube, sound_file, DS_xmt_format_text, false, 0, false) != 0)
        fail("the sound file could not be written");
}

using fuzz_store::counts;
using fuzz_store::delete_world_parts;
using fuzz_store::store_counts;

// The import's faceting options at the coarse distance: convex triangles,
// the faces of a shell sharing the threads of their edges, the facet and
// point tables.
FCT_control coarse_control()
{
    FCT_control control;
    control.convex_facets = true;
    control.shell_threads = true;
    control.max_sides_set = true;
    control.max_sides = 3;
    control.edge_tolerances_set = true;
    control.edge_chord_tolerance = coarse_distance;
    control.surface_tolerances_set = true;
    control.surface_distance_tolerance = coarse_distance;
    control.facet_flatness_set = true;
    control.facet_flatness_distance = coarse_distance;
    return control;
}

// Facets one body into tables, in temporary memory cleared after it. False
// when a failure unwound out of the faceter.
bool facet_body(node* body)
{
    node* mark = DS_temp_mark();
    bool unwound = false;
    ERR_protect(
        [&] {
            int flags[FCT_n_tables] = {};
            for (int table : {0, 2, 3, 4, 6, 7, 11, 15}) flags[table] = 1;
            REN_set_go_output(false);
            REN_set_table_output(true);
            FCT_init_output_tables(flags);
            FCT_control control = coarse_control();
            REN_item_list* items = nullptr;
            REN_add_facet_item(body, nullptr, 1, nullptr, &items);
            REN_facet_items(items, &control);
        },
        [&](const ERR_record&) { unwound = true; });
    DS_temp_clear(mark);
    return !unwound;
}

// Receives `name` through the driver, checks each body received (healing
// what the check heals), facets each body the check passes, and deletes
// what arrived. The receive's status, -2 when a failure unwound out of the
// receive, -3 out of the faceter; `checked` and `faceted` count the bodies.
int receive_check_facet(const char* name, int format, int* checked = nullptr, int* faceted = nullptr,
                        store_counts* received = nullptr)
{
    int status = -1;
    int n_checked = 0, n_faceted = 0;
    ERR_protect(
        [&] {
            int n = 0;
            node** parts = nullptr;
            status = MOD_receive_part(&n, &parts, name, format, false);
            if (received != nullptr) *received = counts();
            for (int i = 0; status == 0 && i < n; ++i) {
                if (parts[i] == nullptr || DS_node_type(parts[i]) != BODY_nt) continue;
                std::string fault;
                std::vector<std::string> heals;
                ++n_checked;
                if (!GMU_check_received_part(DS_tag_of_node(parts[i]), &fault, &heals)) continue;
                if (!facet_body(parts[i])) {
                    status = -3;
                    break;
                }
                ++n_faceted;
            }
            if (parts != nullptr) DS_free(parts);
            delete_world_parts();
        },
        [&](const ERR_record&) { status = -2; });
    if (checked != nullptr) *checked = n_checked;
    if (faceted != nullptr) *faceted = n_faceted;
    return status;
}

}  // namespace

// libFuzzer calls this before it reads its command line: the paths on it
// are made absolute while the target is still in the folder it started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz_resolve_arguments(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static bool started = false;
    if (!started) {
        start_session();
        started = true;
    }
    if (size == 0) return 0;
    const bool text = (data[0] & 1) == 0;
    const char* name = fuzz_store::write_input(data, size, text);
    if (name == nullptr) fail("cannot write the input file");

    const store_counts before = counts();
    store_counts received = before;
    const int status = receive_check_facet(name, text ? DS_xmt_format_text : DS_xmt_format_binary, nullptr,
                                           nullptr, &received);
    if (status == -2) fail("a failure unwound out of the receive, the check or the heal");
    if (status == -3) fail("a failure unwound out of the faceter");
    if (DS__rcv_in_progress()) fail("a receive is still in progress");
    if (ERR_session_unusable()) fail("the receive, check or faceting left the session unusable");
    // The parts' list is the one temporary block a successful receive hands
    // over.
    if (received.temporary != before.temporary + (status == 0 ? 1 : 0))
        fail("temporary blocks of a receive survive it");
    DS_temp_clear(nullptr);
    const store_counts after = counts();
    if (after.temporary != 0) fail("temporary blocks survive the clearing of the whole chain");
    if (after.frustrum != before.frustrum) fail("frustrum blocks of a receive, check or faceting survive it");
    // A received file may hold records that no part reaches; they stay in
    // the session as the driver leaves them, so only a failure is counted.
    if (status != 0 && after.permanent != before.permanent)
        fail("permanent nodes of a failed receive survive it");
    int checked = 0, faceted = 0;
    if (receive_check_facet((std::string(sound_file) + ".xmt_txt").c_str(), DS_xmt_format_text, &checked,
                            &faceted) != 0 ||
        checked != 1 || faceted != 1)
        fail("a sound file is not received, passed and faceted after this input");
    DS_temp_clear(nullptr);
    return 0;
}
