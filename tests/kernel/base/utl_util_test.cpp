// The memory-event and temporary-clear registries, the string comparisons
// and the substring search.
#include "kernel/base/utl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

int memory_calls = 0;
int last_event = 0;
void count_memory_event(int event)
{
    ++memory_calls;
    last_event = event;
}

int cleared_thread = -1;
void note_temp_clear(int thread)
{
    cleared_thread = thread;
}

TEST(UtlRegistries, CallbackRegisteredTwiceIsCalledOncePerEvent)
{
    UTL_register_memory_callback(count_memory_event);
    UTL_register_memory_callback(count_memory_event);
    memory_calls = 0;
    UTL_memory_event(UTL_memory_reorganised);
    EXPECT_EQ(memory_calls, 1);
    EXPECT_EQ(last_event, UTL_memory_reorganised);
}

TEST(UtlRegistries, TempClearEventPassesTheThreadIndex)
{
    UTL_register_temp_clear_callback(note_temp_clear);
    UTL_temp_clear_event(0);
    EXPECT_EQ(cleared_thread, 0);
}

TEST(UtlStrings, MatchIgnoresCase)
{
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        int n;  // -1: UTL_strings_match
        bool expected;
    };
    const Case cases[] = {
        {"equal but for case", "GM_error_sf", "GM_ERROR_SF", -1, true},
        {"one is a prefix", "fold", "folder", -1, false},
        {"first three agree with n 3", "abcd", "ABCx", 3, true},
        {"fourth differs with n 4", "abcd", "ABCx", 4, false},
        {"both end before n", "ab", "AB", 10, true},
        {"one ends before n", "ab", "abc", 10, false},
        {"n 0 always matches", "a", "b", 0, true},
    };
    for (const Case& c : cases) {
        const bool got = c.n < 0 ? UTL_strings_match(c.a, c.b) : UTL_strings_match_n(c.a, c.b, c.n);
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(UtlSearch, FindsTheFirstOccurrence)
{
    struct Case {
        const char* name;
        const char* text;
        const char* pattern;
        int expected;  // offset, -1 for none
    };
    const Case cases[] = {
        {"pattern longer than text", "abc", "abcd", -1},
        {"at the start", "needle in hay", "needle", 0},
        {"at the end", "hay needle", "needle", 4},
        {"first of two", "abab abab", "abab", 0},
        {"repetitive pattern", "aaabaaaab", "aaaab", 4},
        {"absent", "haystack", "needle", -1},
        {"good suffix shift", "xxABCxABCABC", "ABCABC", 6},
        {"bytes above 127 in text and pattern", "ab\xe9\xe9x\xe9z", "\xe9x\xe9", 3},
        {"bytes above 127 only in text", "\xff\xfe\xfd" "abc", "abc", 3},
    };
    for (const Case& c : cases) {
        const UTL_bm_pattern prepared = UTL_bm_prepare(c.pattern);
        const char* found = UTL_bm_search(c.text, prepared);
        const int offset = found == nullptr ? -1 : static_cast<int>(found - c.text);
        EXPECT_EQ(offset, c.expected) << c.name;
    }
}

// Each character's bad-character shift is its distance from its last
// occurrence to the pattern's end, so the final character's is 0; a
// character absent from the pattern shifts by the whole length.
TEST(UtlSearch, BadCharacterShiftsCountFromTheLastOccurrence)
{
    const UTL_bm_pattern prepared = UTL_bm_prepare("abcab");
    EXPECT_EQ(prepared.bad_character[static_cast<unsigned char>('b')], 0);
    EXPECT_EQ(prepared.bad_character[static_cast<unsigned char>('a')], 1);
    EXPECT_EQ(prepared.bad_character[static_cast<unsigned char>('c')], 2);
    EXPECT_EQ(prepared.bad_character[static_cast<unsigned char>('z')], 5);
    // Mismatches on the final character's code still find every occurrence.
    const char* text = "abcbbabcab";
    EXPECT_EQ(UTL_bm_search(text, prepared), text + 5);
    const UTL_bm_pattern repeated = UTL_bm_prepare("bbb");
    const char* runs = "abbabbbb";
    EXPECT_EQ(UTL_bm_search(runs, repeated), runs + 4);
}

// The chain and ring tests against a walk with a set of the links met, on
// every shape of up to 40 links: a chain ending in null, and a chain whose
// last link leads back to each earlier link (a ring when it leads to the
// first).
TEST(UtlChains, ChainEndsAndRingClosesAgreeWithASetWalkOnEveryShape)
{
    struct link {
        link* next;
    };
    const auto next = [](link* l) { return l->next; };
    for (int length = 1; length <= 40; ++length)
        for (int back = -1; back < length; ++back) {  // -1: the chain ends
            std::vector<link> links(static_cast<std::size_t>(length));
            for (int k = 0; k + 1 < length; ++k) links[k].next = &links[k + 1];
            links[length - 1].next = back < 0 ? nullptr : &links[back];
            std::set<link*> met;
            link* n = &links[0];
            while (n != nullptr && met.insert(n).second) n = n->next;
            const bool ends = n == nullptr;
            const bool closes = n == &links[0];
            EXPECT_EQ(UTL_chain_ends(&links[0], next), ends) << length << " links back to " << back;
            EXPECT_EQ(UTL_ring_closes(&links[0], next), closes) << length << " links back to " << back;
        }
    EXPECT_TRUE(UTL_chain_ends(static_cast<link*>(nullptr), next));
    EXPECT_TRUE(UTL_ring_closes(static_cast<link*>(nullptr), next));
}

}  // namespace
