// The application's mark records for the tests of the mark system, kept in
// memory: the six functions an application registers, over one map of
// records by mark id.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <vector>

#include "kernel/model/gmf.h"

namespace mark_records {

inline std::map<int, std::vector<char>> records;
inline std::map<int, std::size_t> read_at;

inline int open(int mark, int for_write)
{
    if (for_write) records[mark].clear();
    else if (!records.count(mark)) return 1;
    read_at[mark] = 0;
    return 0;
}
inline int close(int) { return 0; }
inline int write(int mark, int n, const char* bytes)
{
    records[mark].insert(records[mark].end(), bytes, bytes + n);
    return 0;
}
inline int read(int mark, int n, char* buffer)
{
    std::vector<char>& r = records[mark];
    if (read_at[mark] + n > r.size()) return 1;
    std::memcpy(buffer, r.data() + read_at[mark], static_cast<std::size_t>(n));
    read_at[mark] += static_cast<std::size_t>(n);
    return 0;
}
inline int check(int mark, char* exists)
{
    *exists = records.count(mark) ? 1 : 0;
    return 0;
}
inline int erase(int mark)
{
    records.erase(mark);
    return 0;
}

// No records, and these functions registered.
inline void start()
{
    records.clear();
    GMF_register_mark_callbacks(open, close, write, read, check, erase);
}

}  // namespace mark_records
