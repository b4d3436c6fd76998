// Work lists as the faceter leaves them, built from plain arrays, for the
// tests of the facet tables: integer and real lists of the sixteen tables,
// the open-fin triples, the point identities, the merge candidates (a
// workspace list of 32-byte records) and the body marks. All in temporary
// memory of the calling thread.
#pragma once

#include "kernel/data/lis.h"
#include "kernel/facet/fct.h"
#include "kernel/base/null_values.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace facet_test {

inline LIST_s* int_list(const std::vector<int>& values)
{
    LIST_s* list = LIS_create(LIS_integer_type, LIS_temporary);
    if (!values.empty()) {
        LIS_insert_entries(list, values.data(), NULL_INT, static_cast<int>(values.size()),
                           LIS_insert_mode);
    }
    return list;
}

inline LIST_s* real_list(const std::vector<double>& values)
{
    LIST_s* list = LIS_create(LIS_real_type, LIS_temporary);
    if (!values.empty()) {
        LIS_insert_entries(list, values.data(), NULL_INT, static_cast<int>(values.size()),
                           LIS_insert_mode);
    }
    return list;
}

// A workspace list of merge-candidate records.
inline LIST_s* candidate_list(const std::vector<FCT_merge_candidate>& candidates)
{
    auto* list = reinterpret_cast<LIST_s*>(DS_alloc_node(LIST_nt, 0, DS_temporary, nullptr));
    list->list_type = LIS_workspace_type;
    list->list_length = 0;
    list->block_length = LIS_standard_block_length;
    list->size_of_entry = static_cast<int>(sizeof(FCT_merge_candidate));
    const int bytes = static_cast<int>(offsetof(INTEGER_LIS_BLOCK_s, entries)) +
                      LIS_standard_block_length * list->size_of_entry;
    void* block = DS_alloc(bytes, 2, reinterpret_cast<node*>(list));
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    list->list_block = static_cast<node*>(block);
    list->finger_block = static_cast<node*>(block);
    list->finger_index = 1;
    if (!candidates.empty()) {
        LIS_insert_entries(list, candidates.data(), NULL_INT, static_cast<int>(candidates.size()),
                           LIS_insert_mode);
    }
    return list;
}

// One merge candidate per point of `points` (x, y, z each), in order.
inline std::vector<FCT_merge_candidate> candidates_of(const std::vector<double>& points)
{
    std::vector<FCT_merge_candidate> candidates;
    for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
        candidates.push_back({static_cast<int>(i / 3), {points[i], points[i + 1], points[i + 2]}});
    }
    return candidates;
}

}  // namespace facet_test
