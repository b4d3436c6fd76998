// libFuzzer target of the node-stream receive: every input is a transmit
// body (after the frustrum's text header) received into a started node
// store. The first byte chooses the channel (bit 0 clear: text, set:
// binary) and the stream kind (bits 1 and 2: 0 or 3 part, 1 partition, 2
// deltas; partition marks of the last two carry deltas, kept by in-memory
// delta callbacks); the rest is the body.
//
// What must hold for every input: the receive returns a root or fails with
// a `DS_state`, never crashes, reads or writes outside its memory, or
// hangs; after the received nodes (or the failure) are gone the node store
// holds exactly the blocks it held before, every frustrum block the receive
// took outside the store's hunks is given back, no receive is in progress, and
// the delta store holds no delta (a failed receive deletes every delta it
// wrote; the deltas of a successful one go with its marks).
// A breach aborts, which libFuzzer reports as a finding.
#include "bench/bench_node_store.h"
#include "fuzz/fuzz_paths.h"
#include "fuzz/fuzz_store.h"
#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/model/gmf.h"
#include "kernel/transfer/ds.h"
#include "frustrum/fru.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) { fuzz_store::fail("receive_fuzz", what); }

// The application's deltas, in memory.
std::map<int, std::string> deltas;
int next_delta_key = 1;

int delta_open_for_write(int, int* key)
{
    *key = next_delta_key++;
    deltas[*key].clear();
    return 0;
}
int delta_open_for_read(int key) { return deltas.count(key) != 0 ? 0 : 7; }
int delta_close(int) { return 0; }
int delta_write(int key, int n, const char* bytes)
{
    auto found = deltas.find(key);
    if (found == deltas.end() || n < 0) return 9;
    found->second.append(bytes, static_cast<std::size_t>(n));
    return 0;
}
int delta_read(int, int, char*) { return 9; }
int delta_delete(int key) { return deltas.erase(key) == 1 ? 0 : 9; }

// A node store started once, in a scratch directory of its own, with the
// delta callbacks.
void start_store()
{
    fuzz_store::start_store("receive_fuzz");
    GMF_register_delta_callbacks(delta_open_for_write, delta_open_for_read, delta_close, delta_write, delta_read,
                                 delta_delete);
}

using fuzz_store::counts;
using fuzz_store::store_counts;

// Frees every node a successful receive made, by the tags of its records,
// with the deltas its marks were given.
void free_received(const std::vector<int>& tags)
{
    for (const int tag : tags)
        if (node* received = DS_node_of_tag(tag)) {
            if (DS_node_type(received) == PMARK_nt) {
                auto* mark = reinterpret_cast<PMARK_s*>(received);
                if (mark->delta_key != 0) GMF_delta_delete(mark->delta_key, true);
            }
            DS_free(received);
        }
}

void receive(const char* name, int format, int xmt_type)
{
    const int length = static_cast<int>(std::strlen(name));
    char* comment = DS_receive_start(name, length, xmt_type, format, false);
    if (comment == nullptr) {
        DS_receive_abandon();
        return;
    }
    DS_free(comment);
    node* root = DS_receive_continue(nullptr, nullptr, nullptr);
    if (root == nullptr) {
        DS_receive_abandon();
        return;
    }
    const std::vector<int> tags = DS__rcv_received_tags();
    DS_receive_end(false);
    free_received(tags);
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
        start_store();
        started = true;
    }
    if (size == 0) return 0;
    const bool text = (data[0] & 1) == 0;
    const int kinds[] = {DS_xmt_type_part, DS_xmt_type_partition, DS_xmt_type_deltas, DS_xmt_type_part};
    const int xmt_type = kinds[(data[0] >> 1) & 3];
    const char* name = fuzz_store::write_input(data, size, text);
    if (name == nullptr) fail("cannot write the input file");

    const store_counts before = counts();
    // A failure the receive passes on (a report code it does not know)
    // ends here, as at the interface frame.
    ERR_protect([&] { receive(name, text ? DS_xmt_format_text : DS_xmt_format_binary, xmt_type); },
                [&](const ERR_record&) {});
    if (DS__rcv_in_progress()) fail("a receive is still in progress");
    const store_counts after = counts();
    if (after.permanent != before.permanent) fail("permanent nodes of a receive survive it");
    if (after.temporary != before.temporary) fail("temporary blocks of a receive survive it");
    if (after.frustrum != before.frustrum) fail("frustrum blocks of a receive survive it");
    if (ERR_session_unusable()) fail("the receive left the session unusable");
    if (!deltas.empty()) fail("a delta of the receive survives it");
    return 0;
}
