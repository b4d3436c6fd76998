// The stream kinds of a transmit body and the binary form of a node index.
//
// An index n is one short n + 1 for n from 0 to 32766 (so no short is 0),
// else two shorts -(n mod 32767) - 1 and n div 32767; decoding an index
// never yields a value outside 0 to 0x1FFFFFF: anything else is no index.
#include "kernel/transfer/ds.h"

namespace {

constexpr int one_short_limit = 32767;

}  // namespace

int DS_transmit_guise(int xmt_type)
{
    switch (xmt_type) {
    case DS_xmt_type_snapshot: return 2;
    case DS_xmt_type_part: return 4;
    case DS_xmt_type_partition: return 8;
    case DS_xmt_type_deltas: return 9;
    default: return 0;
    }
}

const char* DS_transmit_type_name(int xmt_type)
{
    switch (xmt_type) {
    case DS_xmt_type_snapshot: return "Snapshot";
    case DS_xmt_type_part: return "Transmit part";
    case DS_xmt_type_partition: return "Transmit partition";
    case DS_xmt_type_deltas: return "Transmit deltas";
    default: return "*** UNKNOWN xmt_type ***";
    }
}

int DS__index_to_shorts(DS_xmt_index index, short shorts[2])
{
    if (index < one_short_limit) {
        shorts[0] = static_cast<short>(index + 1);
        return 1;
    }
    shorts[0] = static_cast<short>(-(index % one_short_limit) - 1);
    shorts[1] = static_cast<short>(index / one_short_limit);
    return 2;
}

DS_xmt_index DS__index_of_shorts(short first, short second)
{
    if (first > 0) return first - 1;
    if (first == 0 || second < 0) return -1;
    const long long index = (-static_cast<long long>(first) - 1) +
                            static_cast<long long>(one_short_limit) * second;
    return index < DS_xmt_index_limit ? static_cast<DS_xmt_index>(index) : -1;
}
