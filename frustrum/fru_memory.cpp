// Frustrum start, stop and memory.
//
// The start count gates every frustrum service: it is 0 at load, each
// FRU_start adds 1 and each FSTOP takes 1 away (a kernel session takes it
// from 0 to 2 and back). While it is 0, memory and stream calls answer 99.
// The first start frees the stream identifiers; the last stop closes every
// stream still open. Memory handed out by FMALLO comes from malloc; what the
// kernel does not give back stays allocated.
//
// FMFREE's size argument is not used: free() knows each block's size. The
// blocks out (handed out and not given back) are counted, so that a caller
// can check that what it did gave back all it took; the count frees nothing.
#include "frustrum/fru.h"

#include <atomic>
#include <cstdlib>

namespace {

int start_count = 0;
std::atomic<long long> blocks_out{0}; // handed out by FMALLO and not given back

} // namespace

bool FRU__started() { return start_count > 0; }

int FRU_start(int* status)
{
    *status = FRU_status_bad_call;
    if (start_count == 0)
        FRU__streams_first_start();
    ++start_count;
    *status = FRU_status_ok;
    return start_count;
}

void FSTOP(int* status)
{
    if (start_count <= 0) {
        *status = FRU_status_bad_call;
        return;
    }
    --start_count;
    FRU__streams_stop(start_count == 0);
    *status = FRU_status_ok;
}

void FMALLO(const int* size, void** pointer, int* status)
{
    *pointer = nullptr;
    if (!FRU__started()) {
        *status = FRU_status_bad_call;
        return;
    }
    // A negative size would reach malloc as an enormous unsigned request.
    if (*size < 0) {
        *status = FRU_status_no_memory;
        return;
    }
    *pointer = std::malloc(static_cast<std::size_t>(*size));
    *status = *pointer ? FRU_status_ok : FRU_status_no_memory;
    if (*pointer != nullptr) blocks_out.fetch_add(1, std::memory_order_relaxed);
}

void FMFREE(const int* size, void* const* pointer, int* status)
{
    (void)size;
    if (!FRU__started()) {
        *status = FRU_status_bad_call;
        return;
    }
    *status = FRU_status_ok;
    if (*pointer == nullptr)
        return;
    blocks_out.fetch_sub(1, std::memory_order_relaxed);
    std::free(*pointer);
}

void FRU_blocks_out(long long* blocks, int* status)
{
    *blocks = blocks_out.load(std::memory_order_relaxed);
    *status = FRU_status_ok;
}

void FRU_status_only(int* status) { *status = FRU_status_ok; }
