// Frustrum start, stop and memory.
//
// The start count gates every frustrum service: it is 0 at load, each
// FRU_start adds 1 and each FSTOP takes 1 away (a kernel session takes it
// from 0 to 2 and back). While it is 0, memory and stream calls answer 99.
// The first start frees the stream identifiers; the last stop closes every
// stream still open. Memory handed out by FMALLO comes from malloc; what the
// kernel does not give back stays allocated.
//
// The kernel takes its memory in hunks of a few standard sizes, writes into
// each one at once, and gives a whole temporary workspace back each time it
// clears it, only to ask for the same hunks again moments later. Two costs
// follow that are the system's, not the kernel's: every fresh page is a
// fault (one per 4 KB, dear on a virtual machine), and a block handed to
// free() goes back to the system and faults again when taken next.
// So:
//  - blocks of up to `largest_carved_block` bytes are cut, one after
//    another, from slabs. Slabs grow with what the process holds: the first
//    is `first_slab_bytes`, each next one as large as all slabs held
//    together (so the holding doubles), up to `largest_slab_bytes`. A small
//    import thus takes one huge page and a large one asks the system few
//    times. Slabs are aligned to `huge_page_bytes` and offered to the system
//    for huge pages, so that one fault brings in 2 MB (a first slab of 4 KB
//    pages saves little memory and costs more in faults than it saves).
//    Larger blocks come from malloc on their own, and their whole huge pages
//    are offered the same way;
//  - a given-back block is kept, by size, and handed out again for a request
//    of the same size. Blocks of their own are kept up to `kept_bytes_limit`
//    in all (beyond it they are freed); a slab whose blocks are all kept
//    once that limit is passed is freed with them;
//  - the last stop frees every kept block of its own, and every slab none
//    of whose blocks is still out beyond `kept_bytes_limit` of them: the
//    rest stay for the next session (an import after an import) and are
//    freed when the program ends. A block the kernel never gave back stays
//    usable.
// Each block carries its size and its slab in front of the caller's bytes,
// since FMFREE's size argument is not to be relied on. The blocks out (handed
// out and not given back) are counted, so that a caller can check that what
// it did gave back all it took.
#include "frustrum/fru.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FRU_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define FRU_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define FRU_POISON(address, bytes) ((void)(address), (void)(bytes))
#define FRU_UNPOISON(address, bytes) ((void)(address), (void)(bytes))
#endif

namespace {

int start_count = 0;

constexpr std::size_t header_bytes = 16; // keeps the caller's bytes 16-aligned
constexpr std::size_t kept_bytes_limit = std::size_t{64} << 20;
constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;
constexpr std::size_t first_slab_bytes = std::size_t{2} << 20;
constexpr std::size_t largest_slab_bytes = std::size_t{32} << 20;
constexpr std::size_t largest_carved_block = std::size_t{256} << 10;
static_assert(first_slab_bytes >= huge_page_bytes && first_slab_bytes >= 2 * largest_carved_block);

struct slab {
    char* memory = nullptr;
    std::size_t bytes = 0; // the slab's size
    std::size_t used = 0;  // bytes carved from the front
    std::size_t out = 0;   // carved blocks handed out and not given back
};

// What sits in front of the caller's bytes.
struct block_header {
    std::size_t size;  // the caller's bytes
    slab* from;        // null for a block of its own
};
static_assert(sizeof(block_header) <= header_bytes);

std::mutex kept_lock;

// Kept blocks by size, and the slabs. Whatever is still here when the
// program ends (or the library is unloaded) while the frustrum is started
// is freed then.
struct kept_store {
    std::unordered_map<std::size_t, std::vector<void*>> by_size;
    std::vector<slab*> slabs;
    slab* current = nullptr; // the slab new blocks are cut from
    std::size_t slab_total = 0; // bytes of all slabs
    ~kept_store()
    {
        for (auto& [size, blocks] : by_size)
            for (void* block : blocks)
                if (header_of(block).from == nullptr) {
                    FRU_UNPOISON(block, header_bytes + size);
                    std::free(block);
                }
        // A slab with a block still out stays, as a block of its own would.
        for (slab* s : slabs) {
            if (s->out > 0) continue;
            FRU_UNPOISON(s->memory, s->bytes);
            std::free(s->memory);
            delete s;
        }
    }
    static block_header header_of(void* block)
    {
        block_header h;
        std::memcpy(&h, block, sizeof h);
        return h;
    }
};
kept_store kept;
auto& kept_blocks = kept.by_size;
std::size_t kept_bytes = 0;
std::atomic<long long> blocks_out{0}; // handed out by FMALLO and not given back

void* block_of(void* memory) { return static_cast<char*>(memory) - header_bytes; }

// Asks the system to back [memory, memory + bytes) with huge pages where
// whole ones fit; a refusal only costs speed.
void offer_huge_pages(void* memory, std::size_t bytes)
{
    const auto first = reinterpret_cast<std::uintptr_t>(memory);
    const std::uintptr_t start = (first + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    const std::uintptr_t end = (first + bytes) / huge_page_bytes * huge_page_bytes;
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void* block_of_its_own(std::size_t size)
{
    void* block = std::malloc(header_bytes + size);
    if (block == nullptr) return nullptr;
    offer_huge_pages(block, header_bytes + size);
    const block_header h{size, nullptr};
    std::memcpy(block, &h, sizeof h);
    return block;
}

// The size of the next slab: as large as all slabs held together, within
// the first and the largest size (all powers of two).
std::size_t next_slab_bytes()
{
    std::size_t bytes = first_slab_bytes;
    while (bytes < kept.slab_total && bytes < largest_slab_bytes) bytes *= 2;
    return bytes;
}

// A block cut from the current slab, or from a new one when it is full.
void* carved_block(std::size_t size)
{
    const std::size_t bytes = (header_bytes + size + 15) / 16 * 16;
    if (kept.current == nullptr || kept.current->bytes - kept.current->used < bytes) {
        const std::size_t slab_size = next_slab_bytes();
        void* memory = std::aligned_alloc(huge_page_bytes, slab_size);
        if (memory == nullptr) return nullptr;
        madvise(memory, slab_size, MADV_HUGEPAGE);
        FRU_POISON(memory, slab_size);
        kept.slabs.push_back(new slab{static_cast<char*>(memory), slab_size, 0, 0});
        kept.current = kept.slabs.back();
        kept.slab_total += slab_size;
    }
    slab* s = kept.current;
    void* block = s->memory + s->used;
    s->used += bytes;
    ++s->out;
    FRU_UNPOISON(block, header_bytes + size);
    const block_header h{size, s};
    std::memcpy(block, &h, sizeof h);
    return block;
}

// Frees a slab all of whose carved blocks are kept, taking them off the
// kept lists.
void free_slab(slab* s)
{
    for (auto& [size, blocks] : kept_blocks) {
        const auto gone = std::remove_if(blocks.begin(), blocks.end(), [&](void* block) {
            return kept_store::header_of(block).from == s;
        });
        for (auto b = gone; b != blocks.end(); ++b) kept_bytes -= size;
        blocks.erase(gone, blocks.end());
    }
    if (kept.current == s) kept.current = nullptr;
    kept.slabs.erase(std::find(kept.slabs.begin(), kept.slabs.end(), s));
    kept.slab_total -= s->bytes;
    FRU_UNPOISON(s->memory, s->bytes);
    std::free(s->memory);
    delete s;
}

// At the last stop: every kept block of its own is freed, and so is every
// idle slab (none of its blocks out) beyond `kept_bytes_limit` of them; the
// idle slabs within it stay for the next session, whose hunks then land on
// pages the process already holds.
void release_at_last_stop()
{
    const std::lock_guard<std::mutex> hold(kept_lock);
    for (auto& [size, blocks] : kept_blocks) {
        const auto own = std::remove_if(blocks.begin(), blocks.end(), [&, size = size](void* block) {
            if (kept_store::header_of(block).from != nullptr) return false;
            FRU_UNPOISON(block, header_bytes + size);
            std::free(block);
            kept_bytes -= size;
            return true;
        });
        blocks.erase(own, blocks.end());
    }
    std::size_t retained = 0;
    std::vector<slab*> beyond;
    for (slab* s : kept.slabs) {
        if (s->out > 0) continue;
        if (retained + s->bytes <= kept_bytes_limit)
            retained += s->bytes;
        else
            beyond.push_back(s);
    }
    for (slab* s : beyond) free_slab(s);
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
        release_at_last_stop();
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
        if (const auto known = kept_blocks.find(size_wanted); known != kept_blocks.end() && !known->second.empty()) {
            block = known->second.back();
            known->second.pop_back();
            kept_bytes -= size_wanted;
            FRU_UNPOISON(static_cast<char*>(block) + header_bytes, size_wanted);
            if (slab* s = kept_store::header_of(block).from) ++s->out;
        } else if (size_wanted <= largest_carved_block) {
            block = carved_block(size_wanted);
        }
    }
    if (block == nullptr && size_wanted > largest_carved_block) block = block_of_its_own(size_wanted);
    *pointer = block != nullptr ? static_cast<char*>(block) + header_bytes : nullptr;
    *status = *pointer ? FRU_status_ok : FRU_status_no_memory;
    if (*pointer != nullptr) blocks_out.fetch_add(1, std::memory_order_relaxed);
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
    const block_header h = kept_store::header_of(block);
    blocks_out.fetch_sub(1, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> hold(kept_lock);
        if (h.from != nullptr || kept_bytes + h.size <= kept_bytes_limit) {
            kept_blocks[h.size].push_back(block);
            kept_bytes += h.size;
            FRU_POISON(static_cast<char*>(block) + header_bytes, h.size);
            if (h.from != nullptr && --h.from->out == 0 && kept_bytes > kept_bytes_limit && h.from != kept.current)
                free_slab(h.from);
            return;
        }
    }
    std::free(block);
}

void FRU_blocks_out(long long* blocks, int* status)
{
    *blocks = blocks_out.load(std::memory_order_relaxed);
    *status = FRU_status_ok;
}

void FRU_status_only(int* status) { *status = FRU_status_ok; }
