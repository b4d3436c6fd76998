// Frustrum start, stop and memory.
//
// The start count gates every frustrum service: it is 0 at load, each
// FRU_start adds 1 and each FSTOP takes 1 away (a kernel session takes it
// from 0 to 2 and back). While it is 0, memory and stream calls answer 99.
// The first start frees the stream identifiers; the last stop closes every
// stream still open. Memory handed out by FMALLO comes from malloc and is not
// tracked: what the kernel does not give back stays allocated.
#include "translator/fru.h"

#include <cstdlib>

namespace {

int start_count = 0;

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
}

void FMFREE(const int* size, void* const* pointer, int* status)
{
    if (!FRU__started()) {
        *status = FRU_status_bad_call;
        return;
    }
    std::free(*pointer);
    *status = FRU_status_ok;
}

void FRU_status_only(int* status) { *status = FRU_status_ok; }
