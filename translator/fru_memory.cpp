// Frustrum start, stop and memory.
//
// The start count gates every frustrum service: it is 0 at load, each
// FRU_start adds 1 and each FSTOP takes 1 away (a kernel session takes it
// from 0 to 2 and back). While it is 0, memory and stream calls answer 99.
// The first start frees the stream identifiers; the last stop closes every
// stream still open. Memory handed out by FMALLO comes from malloc; what the
// kernel does not give back stays allocated.
//
// The kernel takes its memory in hunks of a few standard sizes and gives a
// whole temporary workspace back each time it clears it, only to ask for the
// same hunks again moments later. Handing those to free() returns them to
// the system (unmapped, or trimmed off the heap's top), and every next use
// pays for fresh pages again. So given-back blocks are kept, by size, up to
// `kept_bytes_limit` in all, and handed out again for a request of the same
// size; the last stop frees them. Each block carries its size in front of
// the caller's bytes, since FMFREE's size argument is not to be relied on.
#include "translator/fru.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

int start_count = 0;

constexpr std::size_t header_bytes = 16; // keeps the caller's bytes 16-aligned
constexpr std::size_t kept_bytes_limit = std::size_t{64} << 20;

std::mutex kept_lock;

// By size, blocks with their headers. Blocks still kept when the program
// ends (or the library is unloaded) while the frustrum is started are
// freed then.
struct kept_store {
    std::unordered_map<std::size_t, std::vector<void*>> by_size;
    ~kept_store()
    {
        for (auto& [size, blocks] : by_size)
            for (void* block : blocks)
                std::free(block);
    }
};
kept_store kept;
auto& kept_blocks = kept.by_size;
std::size_t kept_bytes = 0;

void* block_of(void* memory) { return static_cast<char*>(memory) - header_bytes; }

std::size_t size_of_block(void* block)
{
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    return size;
}

void free_kept_blocks()
{
    const std::lock_guard<std::mutex> hold(kept_lock);
    for (auto& [size, blocks] : kept_blocks)
        for (void* block : blocks)
            std::free(block);
    kept_blocks.clear();
    kept_bytes = 0;
}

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
    if (start_count == 0)
        free_kept_blocks();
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
    const std::size_t size_wanted = static_cast<std::size_t>(*size);
    void* block = nullptr;
    {
        const std::lock_guard<std::mutex> hold(kept_lock);
        if (const auto kept = kept_blocks.find(size_wanted); kept != kept_blocks.end() && !kept->second.empty()) {
            block = kept->second.back();
            kept->second.pop_back();
            kept_bytes -= size_wanted;
        }
    }
    if (block == nullptr) {
        block = std::malloc(header_bytes + size_wanted);
        if (block != nullptr)
            std::memcpy(block, &size_wanted, sizeof size_wanted);
    }
    *pointer = block != nullptr ? static_cast<char*>(block) + header_bytes : nullptr;
    *status = *pointer ? FRU_status_ok : FRU_status_no_memory;
}

void FMFREE(const int* size, void* const* pointer, int* status)
{
    if (!FRU__started()) {
        *status = FRU_status_bad_call;
        return;
    }
    *status = FRU_status_ok;
    if (*pointer == nullptr)
        return;
    void* block = block_of(*pointer);
    const std::size_t block_size = size_of_block(block);
    {
        const std::lock_guard<std::mutex> hold(kept_lock);
        if (kept_bytes + block_size <= kept_bytes_limit) {
            kept_blocks[block_size].push_back(block);
            kept_bytes += block_size;
            return;
        }
    }
    std::free(block);
}

void FRU_status_only(int* status) { *status = FRU_status_ok; }
