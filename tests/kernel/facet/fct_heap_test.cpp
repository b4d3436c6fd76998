// The faceter's binary heap: order, growth, removal and freeing.
#include "kernel/facet/fct.h"
#include "tests/kernel/geometry/geometry_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Items are pointers into a table of keys; the smaller key comes out first.
bool by_key(void* x, void* y) { return *static_cast<int*>(x) > *static_cast<int*>(y); }

// Pops until the null that marks an empty heap, so the heap ends with no items but is still
// allocated and the caller must free it. A null item would end the loop early. Only key values are
// returned, so items with equal keys can't be told apart in the result.
std::vector<int> drain(FCT_heap* heap)
{
    std::vector<int> out;
    while (void* item = FCT_heap_pop(heap)) out.push_back(*static_cast<int*>(item));
    return out;
}

// Global because the function given to FCT_heap_free receives the item and no context. It keeps
// its contents between uses, so a test must clear it first.
std::vector<void*> applied;
void record_item(void* item) { applied.push_back(item); }

}  // namespace

class FacetHeap : public GeometryEnquiry {};

TEST_F(FacetHeap, PoppingAnEmptyHeapGivesNoneAndLeavesItEmpty)
{
    FCT_heap* heap = FCT_heap_create(20, by_key);
    EXPECT_EQ(FCT_heap_pop(heap), nullptr);
    EXPECT_EQ(heap->count, 0);
    // A pop that took the count below zero on the empty heap would show here, when the next push
    // and pop no longer give this item back.
    int one = 1;
    FCT_heap_push(heap, &one);
    EXPECT_EQ(FCT_heap_pop(heap), &one);
    EXPECT_EQ(FCT_heap_pop(heap), nullptr);
    EXPECT_EQ(heap->count, 0);
    FCT_heap_free(heap, nullptr);
}

TEST_F(FacetHeap, TwentyFirstPushDoublesCapacityAndKeepsOrder)
{
    // Sized once and never resized, since the heap holds pointers to the elements.
    std::vector<int> keys(21);
    // 13 and 21 share no factor, so the keys run 0, 13, 5, 18, 10 and so on without a repeat.
    for (int k = 0; k < 21; ++k) keys[k] = (k * 13) % 21;  // a permutation of 0..20
    FCT_heap* heap = FCT_heap_create(20, by_key);
    for (int k = 0; k < 20; ++k) FCT_heap_push(heap, &keys[k]);
    EXPECT_EQ(heap->capacity, 20);
    FCT_heap_push(heap, &keys[20]);
    EXPECT_EQ(heap->capacity, 40);
    EXPECT_EQ(heap->count, 21);
    std::vector<int> expected(21);
    for (int k = 0; k < 21; ++k) expected[k] = k;
    EXPECT_EQ(drain(heap), expected);
    EXPECT_EQ(heap->capacity, 40) << "the array never shrinks";
    FCT_heap_free(heap, nullptr);
}

TEST_F(FacetHeap, DefaultOrderPopsIncreasingAddressesAndCapacityZeroStillGrows)
{
    // All values are equal, so only the addresses can decide the order, and within one array they
    // rise with the index.
    int block[8] = {};
    // Doubling alone would leave a capacity of 0 at 0, so the first push needs room made another
    // way.
    FCT_heap* heap = FCT_heap_create(0, nullptr);
    for (int k : {5, 2, 7, 0, 3, 6, 1, 4}) FCT_heap_push(heap, &block[k]);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(FCT_heap_pop(heap), &block[k]);
    FCT_heap_free(heap, nullptr);
}

TEST_F(FacetHeap, RemovalOfItemNotHeldChangesNothing)
{
    int keys[4] = {3, 1, 2, 0};
    int stranger = 9;
    FCT_heap* heap = FCT_heap_create(4, by_key);
    for (int& k : keys) FCT_heap_push(heap, &k);
    // A copy of the raw slots, stricter than comparing drained keys: a failed removal that
    // rearranged the array into another valid heap would still be noticed.
    const std::vector<void*> before(heap->items, heap->items + heap->count);
    EXPECT_FALSE(FCT_heap_remove(heap, &stranger));
    EXPECT_FALSE(FCT_heap_contains(heap, &stranger));
    EXPECT_EQ(std::vector<void*>(heap->items, heap->items + heap->count), before);
    EXPECT_TRUE(FCT_heap_contains(heap, &keys[2]));
    EXPECT_EQ(drain(heap), (std::vector<int>{0, 1, 2, 3}));
    FCT_heap_free(heap, nullptr);
}

TEST_F(FacetHeap, RemovalWhoseRefillMustRiseIsSiftedUp)
{
    // Array after these pushes: 0 | 10 1 | 11 12 2 3. Removing 11 (slot 3,
    // parent 10 at slot 1) refills it with 3, which must come out before 10.
    int keys[7] = {0, 10, 1, 11, 12, 2, 3};
    FCT_heap* heap = FCT_heap_create(8, by_key);
    for (int& k : keys) FCT_heap_push(heap, &k);
    // These two checks guard the layout the case depends on. Each key pushed is larger than its
    // parent, so every item stays in the slot it was pushed to; otherwise the removal might not
    // need the refill to rise.
    ASSERT_EQ(heap->items[3], &keys[3]);
    ASSERT_EQ(heap->items[1], &keys[1]);
    EXPECT_TRUE(FCT_heap_remove(heap, &keys[3]));
    EXPECT_EQ(heap->items[1], &keys[6]) << "the refill rose above its new parent";
    EXPECT_EQ(drain(heap), (std::vector<int>{0, 1, 2, 3, 10, 12}));
    FCT_heap_free(heap, nullptr);
}

TEST_F(FacetHeap, FreeAppliesFunctionOncePerItemInArrayOrder)
{
    int keys[5] = {4, 0, 3, 1, 2};
    FCT_heap* heap = FCT_heap_create(2, by_key);
    for (int& k : keys) FCT_heap_push(heap, &k);
    FCT_heap_pop(heap);
    // Taken before the free, after which the array can't be read. Five pushes less one pop leave
    // four items, so the popped one must not reach the function.
    const std::vector<void*> held(heap->items, heap->items + heap->count);
    applied.clear();
    FCT_heap_free(heap, record_item);
    EXPECT_EQ(applied, held);
}

TEST_F(FacetHeap, CopyKeepsCountOrderAndOneSlotWhenEmpty)
{
    int keys[3] = {2, 0, 1};
    FCT_heap* heap = FCT_heap_create(10, by_key);
    FCT_heap* empty_copy = FCT_heap_copy(heap);
    EXPECT_EQ(empty_copy->capacity, 1);
    EXPECT_EQ(empty_copy->count, 0);
    for (int& k : keys) FCT_heap_push(heap, &k);
    FCT_heap* copy = FCT_heap_copy(heap);
    // The copy's capacity is the count of 3, not the source's 10.
    EXPECT_EQ(copy->capacity, 3);
    EXPECT_EQ(drain(copy), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(heap->count, 3) << "the original keeps its items";
    for (FCT_heap* h : {heap, copy, empty_copy}) FCT_heap_free(h, nullptr);
}

TEST_F(FacetHeap, RandomPushesPopsAndRemovalsMatchSortedReference)
{
    // The fixed seed and plain remainders repeat the same operations on every run.
    std::mt19937 random(87);
    std::vector<int> keys(10000);
    for (int& k : keys) k = static_cast<int>(random() % 5000);  // with repeats
    FCT_heap* heap = FCT_heap_create(20, by_key);
    std::vector<int*> reference;  // held items
    int next = 0;
    for (int op = 0; op < 10000; ++op) {
        // 0 to 4 pushes, 5 to 7 pops and 8 or 9 removes, so items leave about as often as they
        // arrive and pops of an empty heap can occur.
        const unsigned r = random() % 10;
        if (r < 5 && next < static_cast<int>(keys.size())) {
            FCT_heap_push(heap, &keys[next]);
            reference.push_back(&keys[next++]);
        } else if (r < 8) {
            void* popped = FCT_heap_pop(heap);
            if (reference.empty()) {
                ASSERT_EQ(popped, nullptr);
                continue;
            }
            auto least = std::min_element(reference.begin(), reference.end(),
                                          [](int* a, int* b) { return *a < *b; });
            ASSERT_NE(popped, nullptr);
            // Keys are compared, not pointers, because either of two equal items may come out
            // first. The reference then drops the very item popped, not the one min_element found,
            // so both sides hold the same pointers.
            ASSERT_EQ(*static_cast<int*>(popped), **least) << "operation " << op;
            reference.erase(std::find(reference.begin(), reference.end(), popped));
        } else if (!reference.empty()) {
            int* victim = reference[random() % reference.size()];
            ASSERT_TRUE(FCT_heap_remove(heap, victim));
            reference.erase(std::find(reference.begin(), reference.end(), victim));
            // Each element is pushed at most once, so the pointer must be gone even if an equal
            // key is still held.
            ASSERT_FALSE(FCT_heap_contains(heap, victim));
        }
        ASSERT_EQ(heap->count, static_cast<int>(reference.size()));
    }
    std::vector<int> rest;
    for (int* k : reference) rest.push_back(*k);
    std::sort(rest.begin(), rest.end());
    EXPECT_EQ(drain(heap), rest);
    FCT_heap_free(heap, nullptr);
}
