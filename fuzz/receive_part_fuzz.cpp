// libFuzzer target of the part receive driver: every input is a transmit
// body (after the frustrum's text header) received through
// `MOD_receive_part` into the current partition of a started session, so
// that the checks, the attribute definitions, the conversions and the attach
// after the node stream are reached too. The first byte chooses the form
// (even: text, odd: binary); the rest is the body.
//
// What must hold for every input: the receive answers a status, never
// crashes, reads or writes outside its memory, or hangs; no receive is left
// in progress and no temporary block survives it, nor a frustrum block it
// took outside the node store's hunks; no permanent node survives it but
// what it attached (a failed receive attaches nothing, a successful one its
// parts and new attribute definitions, which are freed after it); and the
// next receive of a sound file works. A breach aborts, which libFuzzer
// reports as a finding.
#include "bench/bench_node_store.h"
#include "fuzz/fuzz_paths.h"
#include "fuzz/fuzz_store.h"
#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/mod_services.h"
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

// The head of the session's attribute definitions once the session started:
// a receive puts the new definitions of its file in front of it.
ATTRIB_DEF_s* session_attdefs = nullptr;

[[noreturn]] void fail(const char* what) { fuzz_store::fail("receive_part_fuzz", what); }

// A session started once, in a scratch directory of its own: the node
// store, the schema module, the resolution settings, one current model
// partition, the system attribute definitions and a bulletin board; and a
// sound file of one coloured cube written there.
void start_session()
{
    fuzz_store::start_model_session("receive_part_fuzz");
    session_attdefs = DS_session_data()->attrib_def;
    node* cube = build_cube(true).body;
    if (DS_transmit_parts(1, &cube, sound_file, DS_xmt_format_text, false, 0, false) != 0)
        fail("the sound file could not be written");
}

using fuzz_store::counts;
using fuzz_store::store_counts;

// Frees every part of the partitions, what a successful receive attached,
// with every node it reaches short of the partition's own nodes and the
// session's attribute definitions, then the definitions the receive
// attached.
void delete_world_parts()
{
    fuzz_store::delete_world_parts();
    // The definitions the receive attached, with their names.
    ATTRIB_DEF_s* d = DS_session_data()->attrib_def;
    while (d != nullptr && d != session_attdefs) {
        ATTRIB_DEF_s* next = d->next;
        if (d->identifier != nullptr) DS_free(d->identifier);
        DS_free(d);
        d = next;
    }
    DS_set_attrib_def_chain(session_attdefs);
}

// Receives `name` through the driver and deletes what arrived; the status.
int receive_and_delete(const char* name, int format)
{
    int status = -1;
    ERR_protect(
        [&] {
            int n = 0;
            node** parts = nullptr;
            status = MOD_receive_part(&n, &parts, name, format, false);
            if (parts != nullptr) DS_free(parts);
            delete_world_parts();
        },
        [&](const ERR_record&) { status = -2; });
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
    const int status = receive_and_delete(name, text ? DS_xmt_format_text : DS_xmt_format_binary);
    if (status == -2) fail("a failure unwound out of the receive driver");
    if (DS__rcv_in_progress()) fail("a receive is still in progress");
    if (ERR_session_unusable()) fail("the receive left the session unusable");
    const store_counts after = counts();
    if (after.temporary != before.temporary) fail("temporary blocks of a receive survive it");
    if (after.frustrum != before.frustrum) fail("frustrum blocks of a receive survive it");
    if (after.permanent != before.permanent)
        fail(status != 0 ? "permanent nodes of a failed receive survive it"
                         : "permanent nodes that no received part reaches survive the receive");
    if (receive_and_delete((std::string(sound_file) + ".xmt_txt").c_str(), DS_xmt_format_text) != 0)
        fail("a sound file is refused after this input");
    return 0;
}
