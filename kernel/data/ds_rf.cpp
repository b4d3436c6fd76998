// DS_RF: the roll file, where roll-file rollback keeps, for each roll mark,
// the frames changed since the mark before it.
//
// The file is the frustrum's rollback stream, opened with a size. A rollmark
// is the stretch written between two roll marks, in up to five sections
// (1 new frames, 2 current images of changed frames, 3 deleted frames,
// 4 saved images of changed frames), each a run of records closed by a zero
// record. A record is a 16-byte head (the frame's address in this process,
// then the image length) and the image. Records hold addresses, so a roll
// file means something only to the session that wrote it.
//
// Invariants:
// - the queue holds the completed rollmark headers from the oldest to the
//   youngest; a new rollmark starts where its predecessor ended, and
//   beginning one after an older rollmark drops the younger ones;
// - a rollmark that would pass the end of the file fails ("The currently
//   open new mark has overwritten its own data") and sets the data
//   structure's state word to 12: the file is written once from its start,
//   and space is reused only by rollmarks begun after older ones.
//
// States: closed (size null) --DS__rf_open_rollfile--> open
// --DS__rf_close_rollfile or DS__rf_init(2)--> closed.

#include <cstdint>
#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "translator/fru.h"

namespace {

struct DS__rf_section {
    long long start = NULL_INT;
    long long bytes = NULL_INT;
};

struct DS__rf_header {
    int id;
    int overwritten;
    DS__rf_header* younger;
    DS__rf_header* older;
    long long start;
    long long total;
    long long end;
    DS__rf_section sections[5];
};

struct DS__rf_head {
    std::uint64_t address;
    std::uint64_t length;
};

constexpr FRU_guise DS__guise = FRU_guise_rollback;

bool DS__started = false;
int DS__stream = 0;
int DS__size = NULL_INT;
long long DS__ring_start = 0;
long long DS__position = 0;
int DS__next_id = 0;
DS__rf_header* DS__oldest = nullptr;
DS__rf_header* DS__youngest = nullptr;
DS__rf_header* DS__pending = nullptr;
DS__rf_header* DS__reading = nullptr;
int DS__section = 8;
long long DS__bytes_left = 0;

void DS__seek(long long position)
{
    const int at = static_cast<int>(position);
    int status = 0;
    FFSEEK(&DS__guise, &DS__stream, &at, &status);
    if (status != 0) ERR_report("DS", "DS_RF", "basic_seek", ERR_severe, 0, "FFSEEK returns error code $d", status);
    DS__position = position;
}

void DS__write(const void* data, long long n)
{
    const int length = static_cast<int>(n);
    int status = 0;
    FRU_write(&DS__guise, &DS__stream, &length, static_cast<const char*>(data), &status);
    if (status != 0)
        ERR_report("DS", "DS_RF", "basic_write", ERR_deferred_exception, 180, "Disk full while writing rollback data");
    DS__position += n;
}

void DS__read(void* buffer, long long n)
{
    char* out = static_cast<char*>(buffer);
    while (n > 0) {
        const int wanted = n > 8192 ? 8192 : static_cast<int>(n);
        int got = 0, status = 0;
        FFREAD(&DS__guise, &DS__stream, &wanted, out, &got, &status);
        if (status != 0) ERR_report("DS", "DS_RF", "basic_read", ERR_severe, 0, "FFREAD returns error code $d", status);
        if (got != wanted)
            ERR_report("DS", "DS_RF", "basic_read", ERR_severe, 0, "FFREAD read $d instead of $d bytes", got, wanted);
        out += got;
        n -= got;
        DS__position += got;
    }
}

void DS__free_header(DS__rf_header* h)
{
    const int bytes = static_cast<int>(sizeof(DS__rf_header));
    void* memory = h;
    int status = 0;
    FMFREE(&bytes, &memory, &status);
}

DS__rf_header* DS__find(int id)
{
    for (DS__rf_header* h = DS__oldest; h != nullptr; h = h->younger)
        if (h->id == id) return h;
    return nullptr;
}

// Room for n more bytes before the end of the file.
bool DS__room_for(long long n)
{
    if (DS__position + n <= DS__ring_start + DS__size) return true;
    ERR_report("DS", "DS_RF", "make_room", ERR_warning, 0, "The currently open new mark has overwritten its own data");
    DS__set_state(12);
    return false;
}

bool DS__write_null()
{
    if (DS__section == 8) return true;
    const DS__rf_head zero{0, 0};
    if (!DS__room_for(sizeof zero)) return false;
    DS__write(&zero, sizeof zero);
    DS__pending->total += sizeof zero;
    DS__pending->sections[DS__section].bytes += sizeof zero;
    DS__section = 8;
    return true;
}

}  // namespace

int DS__rf_init(int action)
{
    if (action == 1) {
        DS__started = true;
        return 1;
    }
    if (DS__size != NULL_INT) DS__rf_close_rollfile();
    DS__started = false;
    return 3;
}

bool DS__rf_open_rollfile(int smallest, int largest)
{
    int granted = 0, status = 0;
    FRU_open_rollback(&DS__guise, &smallest, &largest, &granted, &DS__stream, &status);
    if (status != 0) {
        if (status == 11) {
            ERR_report("DS", "DS_RF", "DS__rf_open_rollfile", ERR_mild_internal, 0,
                       "Cannot open rollfile in size range $d to $d (disc full)", smallest, largest);
            DS__set_state(12);
        } else {
            ERR_report("DS", "DS_RF", "DS__rf_open_rollfile", ERR_mild_internal, 0,
                       "Unknown error code $d opening file of size $d to $d ", status, smallest, largest);
            DS__set_state(4);
        }
        return false;
    }
    DS__oldest = DS__youngest = DS__pending = DS__reading = nullptr;
    DS__section = 8;
    DS__size = granted;
    int position = 0;
    FFTELL(&DS__guise, &DS__stream, &position, &status);
    if (status != 0) ERR_report("DS", "DS_RF", "basic_tell", ERR_severe, 0, "FFTELL returns error code $d", status);
    DS__ring_start = DS__position = position;
    DS__next_id = 0;
    return true;
}

bool DS__rf_close_rollfile()
{
    if (DS__size == NULL_INT) return false;
    const int action = FRU_close_keep;
    int status = 0;
    FFCLOS(&DS__guise, &DS__stream, &action, &status);
    bool ok = status == 0;
    if (!ok) ERR_report("DS", "DS_RF", "DS__rf_close_rollfile", ERR_mild_internal, 0, "Error $d closing rollback file", status);
    ERR_hold_scope hold;
    while (DS__rf_header* h = DS__oldest) {
        DS__oldest = h->younger;
        DS__free_header(h);
    }
    DS__youngest = nullptr;
    if (DS__pending != nullptr) DS__free_header(DS__pending);
    DS__pending = DS__reading = nullptr;
    DS__size = NULL_INT;
    return ok;
}

int DS__rf_size() { return DS__size; }

int DS__rf_begin_rollmark(int previous)
{
    DS__section = 8;
    long long start = DS__ring_start;
    DS__rf_header* older = nullptr;
    if (previous != NULL_INT) {
        while (DS__youngest != nullptr && DS__youngest->id != previous) {
            DS__rf_header* h = DS__youngest;
            DS__youngest = h->older;
            if (DS__youngest != nullptr) DS__youngest->younger = nullptr;
            else DS__oldest = nullptr;
            DS__free_header(h);
        }
        older = DS__youngest;
        if (older != nullptr && older->overwritten == 0) start = older->end;
    } else {
        while (DS__oldest != nullptr) {
            DS__rf_header* h = DS__oldest;
            DS__oldest = h->younger;
            DS__free_header(h);
        }
        DS__youngest = nullptr;
    }
    DS__seek(start);
    if (DS__pending == nullptr) {
        const int bytes = static_cast<int>(sizeof(DS__rf_header));
        void* memory = nullptr;
        int status = 0;
        FMALLO(&bytes, &memory, &status);
        if (memory == nullptr) {
            ERR_report("DS", "DS_RF", "create_new_rollmark", ERR_warning, 0,
                       "Could not allocate virtual memory for a rollmark header");
            return NULL_INT;
        }
        DS__pending = static_cast<DS__rf_header*>(memory);
    }
    DS__rf_header* h = DS__pending;
    h->id = DS__next_id++;
    h->overwritten = 0;
    h->younger = nullptr;
    h->older = older;
    h->start = start;
    h->total = 0;
    h->end = NULL_INT;
    for (DS__rf_section& s : h->sections) s = DS__rf_section{};
    return h->id;
}

void DS__rf_begin_section(int section)
{
    DS__write_null();
    DS__section = section;
    DS__pending->sections[section].start = DS__position;
    DS__pending->sections[section].bytes = 0;
}

bool DS__rf_save_frame(DS_node_header* h, bool address_only)
{
    const long long length = address_only ? 0 : DS__chunk_bytes(reinterpret_cast<char*>(h));
    if (!DS__room_for(sizeof(DS__rf_head) + length + sizeof(DS__rf_head))) return false;
    const DS__rf_head head{reinterpret_cast<std::uintptr_t>(h), static_cast<std::uint64_t>(length)};
    DS__write(&head, sizeof head);
    if (length > 0) DS__write(h, length);
    DS__pending->total += sizeof head + length;
    DS__pending->sections[DS__section].bytes += sizeof head + length;
    return true;
}

void DS__rf_end_rollmark(int status)
{
    const bool closed = DS__write_null();
    if (status == 1 && closed) {
        DS__rf_header* h = DS__pending;
        h->end = DS__position;
        ERR_hold_scope hold;
        h->older = DS__youngest;
        if (DS__youngest != nullptr) DS__youngest->younger = h;
        else DS__oldest = h;
        DS__youngest = h;
        DS__pending = nullptr;
    }
    DS__section = 8;
}

void DS__rf_start_reading(int rollmark)
{
    DS__reading = DS__find(rollmark);
    DS__section = 8;
    if (DS__reading != nullptr) DS__seek(DS__reading->start);
}

void DS__rf_seek_section(int section)
{
    DS__section = 8;
    DS__bytes_left = 0;
    if (DS__reading == nullptr || DS__reading->sections[section].start == NULL_INT) return;
    DS__seek(DS__reading->sections[section].start);
    DS__section = section;
    DS__bytes_left = DS__reading->sections[section].bytes;
}

char* DS__rf_read_frame(int mode)
{
    if (DS__section == 8 || DS__bytes_left < static_cast<long long>(sizeof(DS__rf_head))) return nullptr;
    DS__rf_head head{};
    DS__read(&head, sizeof head);
    DS__bytes_left -= sizeof head;
    if (head.address == 0) {
        DS__section = 8;
        return nullptr;
    }
    char* address = reinterpret_cast<char*>(static_cast<std::uintptr_t>(head.address));
    const long long length = static_cast<long long>(head.length);
    DS__bytes_left -= length;
    switch (mode) {
    case 1:
        DS__seek(DS__position + length);
        return address;
    case 2:
        DS__read(address, length);
        return address;
    case 3: {
        char* chunk = DS__section == 4 ? DS__SA_alloc(DS_domain_log, length, 0)
                                       : DS__SA_alloc_at(address, length, DS_domain_node);
        if (chunk == nullptr)
            ERR_report("DS", "DS_RF", "DS__rf_read_frame", ERR_severe, 0, "allocation failed => memory full?");
        DS__read(chunk, length);
        return chunk;
    }
    default:
        DS__section = 8;
        return nullptr;
    }
}

void DS__rf_end_reading()
{
    DS__reading = nullptr;
    DS__section = 8;
}

int DS__rf_rollmark_state(int rollmark)
{
    if (DS__size == NULL_INT) return 1;
    const DS__rf_header* h = DS__find(rollmark);
    if (h == nullptr) return 1;
    return h->overwritten ? 3 : 2;
}

int DS__rf_rollmark_distance(int from, int to)
{
    DS__rf_header* a = DS__find(from);
    int steps = 0;
    for (DS__rf_header* h = a; h != nullptr; h = h->younger, ++steps)
        if (h->id == to) return steps;
    steps = 0;
    for (DS__rf_header* h = DS__find(to); h != nullptr; h = h->younger, --steps)
        if (h->id == from) return steps;
    return 0;
}

int DS__rf_next_rollmark(int rollmark)
{
    const DS__rf_header* h = DS__find(rollmark);
    return h != nullptr && h->younger != nullptr ? h->younger->id : NULL_INT;
}

int DS__rf_previous_rollmark(int rollmark)
{
    const DS__rf_header* h = DS__find(rollmark);
    return h != nullptr && h->older != nullptr ? h->older->id : NULL_INT;
}
