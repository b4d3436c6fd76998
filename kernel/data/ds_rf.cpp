// DS_RF: the roll file, where roll-file rollback keeps, for each roll mark,
// the frames changed since the mark before it.
//
// The file is the frustrum's rollback stream, opened with a size, and used as
// a ring: writing or reading past its end goes on at its start. A rollmark
// is the stretch written between two roll marks, in up to five sections
// (1 new frames, 2 current images of changed frames, 3 deleted frames,
// 4 saved images of changed frames), each a run of records closed by a zero
// record. A record is a 16-byte head (the frame's address in this process,
// then the image length) and the image. Records hold addresses, so a roll
// file means something only to the session that wrote it. Positions are kept
// as ring positions (0 to size - 1); a file offset is the ring start plus
// the ring position.
//
// Invariants:
// - the queue holds the completed rollmark headers from the oldest to the
//   youngest; a rollmark starts where its predecessor ended (at the ring
//   start when the predecessor was overwritten), and beginning one after an
//   older rollmark drops the younger ones;
// - the kept (not overwritten) rollmarks and the one being written lie end to
//   end in the ring and together hold at most its size: before bytes are
//   written over a kept rollmark it is marked overwritten, oldest first;
// - overwritten rollmarks are the oldest of the queue; a rollmark that alone
//   outgrows the ring fails ("The currently open new mark has overwritten its
//   own data") and sets the data structure's state word to 12;
// - one 8192-byte buffer serves writing and reading; it is empty whenever a
//   section begins or a rollmark ends.
//
// States: closed (size null) --DS__rf_open_rollfile--> open
// --DS__rf_close_rollfile or DS__rf_init(2)--> closed.

#include <cstdint>
#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "frustrum/fru.h"

namespace {

struct DS__rf_section {
    long long start_offset = NULL_INT;
    long long start = NULL_INT;  // ring position
    long long bytes = NULL_INT;
};

struct DS__rf_header {
    int id;
    int overwritten;
    DS__rf_header* younger;
    DS__rf_header* older;
    long long start_offset;
    long long start;  // ring position
    long long total;
    long long end_offset;
    long long end;  // ring position
    int spare;
    DS__rf_section sections[5];
};

struct DS__rf_head {
    std::uint64_t address;
    std::uint64_t length;
};

constexpr FRU_guise DS__guise = FRU_guise_rollback;
constexpr long long DS__buffer_size = 8192;

bool DS__started = false;
int DS__stream = 0;
int DS__size = NULL_INT;
long long DS__ring_start = 0;
long long DS__position = NULL_INT;  // ring position of the file, null when unknown
int DS__next_id = 0;
DS__rf_header* DS__oldest = nullptr;
DS__rf_header* DS__youngest = nullptr;
DS__rf_header* DS__pending = nullptr;
DS__rf_header* DS__reading = nullptr;
int DS__section = 8;
bool DS__writing = false;
char DS__buffer[DS__buffer_size];
long long DS__fill = 0;      // bytes in the buffer
long long DS__read_at = 0;   // next byte of the buffer to read
long long DS__bytes_left = 0;  // bytes of the section not yet in the buffer

long long DS__tell()
{
    int offset = 0, status = 0;
    FFTELL(&DS__guise, &DS__stream, &offset, &status);
    if (status != 0) ERR_report("DS", "DS_RF", "basic_tell", ERR_severe, 0, "FFTELL returns error code $d", status);
    return offset;
}

void DS__seek(long long position)
{
    if (position == DS__position) return;
    const int at = static_cast<int>(DS__ring_start + position);
    int status = 0;
    FFSEEK(&DS__guise, &DS__stream, &at, &status);
    if (status != 0) ERR_report("DS", "DS_RF", "basic_seek", ERR_severe, 0, "FFSEEK returns error code $d", status);
    DS__position = position;
}

void DS__basic_write(const char* data, long long n)
{
    const int length = static_cast<int>(n);
    int status = 0;
    FRU_write(&DS__guise, &DS__stream, &length, data, &status);
    if (status != 0)
        ERR_report("DS", "DS_RF", "basic_write", ERR_deferred_exception, 180, "Disk full while writing rollback data");
    DS__position += n;
}

void DS__basic_read(char* out, long long n)
{
    const int wanted = static_cast<int>(n);
    int got = 0, status = 0;
    FFREAD(&DS__guise, &DS__stream, &wanted, out, &got, &status);
    if (status != 0) ERR_report("DS", "DS_RF", "basic_read", ERR_severe, 0, "FFREAD returns error code $d", status);
    if (got != wanted)
        ERR_report("DS", "DS_RF", "basic_read", ERR_severe, 0, "FFREAD read $d instead of $d bytes", got, wanted);
    DS__position += got;
}

// Writes n bytes at the current ring position, going on at the ring start
// when they pass its end.
void DS__ring_write(const char* data, long long n)
{
    while (n > 0) {
        if (DS__position >= DS__size) DS__seek(0);
        const long long run = n < DS__size - DS__position ? n : DS__size - DS__position;
        DS__basic_write(data, run);
        data += run;
        n -= run;
    }
    if (DS__position >= DS__size) DS__seek(0);
}

void DS__ring_read(char* out, long long n)
{
    while (n > 0) {
        if (DS__position >= DS__size) DS__seek(0);
        const long long run = n < DS__size - DS__position ? n : DS__size - DS__position;
        DS__basic_read(out, run);
        out += run;
        n -= run;
    }
    if (DS__position >= DS__size) DS__seek(0);
}

void DS__flush()
{
    if (DS__fill > 0) DS__ring_write(DS__buffer, DS__fill);
    DS__fill = 0;
}

// Adds bytes to the write buffer, writing it out each time it fills.
void DS__put(const void* data, long long n)
{
    const char* in = static_cast<const char*>(data);
    while (n > 0) {
        const long long run = n < DS__buffer_size - DS__fill ? n : DS__buffer_size - DS__fill;
        std::memcpy(DS__buffer + DS__fill, in, static_cast<std::size_t>(run));
        DS__fill += run;
        in += run;
        n -= run;
        if (DS__fill == DS__buffer_size) DS__flush();
    }
}

// Bytes of the section still to read: in the buffer and in the ring.
long long DS__available() { return DS__fill - DS__read_at + DS__bytes_left; }

// Takes n bytes of the section through the buffer into `out` (skipped when
// null), refilling it from the ring in blocks of at most 8192 bytes.
void DS__take(char* out, long long n)
{
    while (n > 0) {
        if (DS__read_at == DS__fill) {
            const long long block = DS__bytes_left < DS__buffer_size ? DS__bytes_left : DS__buffer_size;
            DS__ring_read(DS__buffer, block);
            DS__bytes_left -= block;
            DS__fill = block;
            DS__read_at = 0;
        }
        const long long run = n < DS__fill - DS__read_at ? n : DS__fill - DS__read_at;
        if (out != nullptr) {
            std::memcpy(out, DS__buffer + DS__read_at, static_cast<std::size_t>(run));
            out += run;
        }
        DS__read_at += run;
        n -= run;
    }
}

void DS__empty_buffer()
{
    DS__fill = 0;
    DS__read_at = 0;
    DS__position = NULL_INT;
}

// Gives a header back to the frustrum; the frustrum's status.
int DS__give_back_header(DS__rf_header* h)
{
    const int bytes = static_cast<int>(sizeof(DS__rf_header));
    void* memory = h;
    int status = 0;
    FMFREE(&bytes, &memory, &status);
    return status;
}

void DS__free_header(DS__rf_header* h)
{
    if (const int status = DS__give_back_header(h); status != 0)
        ERR_report("DS", "DS_RF", "free_header", ERR_mild_internal, 0, "Error $d freeing virtual memory from header",
                   status);
}

DS__rf_header* DS__find(int id)
{
    for (DS__rf_header* h = DS__oldest; h != nullptr; h = h->younger)
        if (h->id == id) return h;
    return nullptr;
}

void DS__reset_after_links(DS__rf_header* h)
{
    h->start_offset = h->start = h->total = h->end_offset = h->end = NULL_INT;
    h->spare = NULL_INT;
    for (DS__rf_section& s : h->sections) s = DS__rf_section{};
}

// Frees the youngest header of the queue.
void DS__kill_youngest_header()
{
    ERR_hold_scope hold;
    DS__rf_header* h = DS__youngest;
    DS__youngest = h->older;
    if (DS__youngest != nullptr) DS__youngest->younger = nullptr;
    else DS__oldest = nullptr;
    if (DS__pending != nullptr && DS__pending->older == h) DS__pending->older = nullptr;
    DS__free_header(h);
}

// Frees the oldest header of the queue.
void DS__kill_oldest_header()
{
    ERR_hold_scope hold;
    DS__rf_header* h = DS__oldest;
    DS__oldest = h->younger;
    if (DS__oldest != nullptr) DS__oldest->older = nullptr;
    else DS__youngest = nullptr;
    if (DS__pending != nullptr && DS__pending->older == h) DS__pending->older = nullptr;
    DS__free_header(h);
}

// Bytes held by the kept rollmarks and the one being written.
long long DS__used()
{
    long long used = DS__pending->total;
    for (const DS__rf_header* h = DS__oldest; h != nullptr; h = h->younger)
        if (h->overwritten == 0) used += h->total;
    return used;
}

// Makes room in the ring for n more bytes of the rollmark being written
// (already counted in its total or not), giving up the oldest kept
// rollmarks; false when the rollmark alone outgrows the ring.
bool DS__make_room(long long n)
{
    while (DS__size - DS__used() < n) {
        if (DS__youngest == nullptr || DS__youngest->overwritten != 0) {
            ERR_report("DS", "DS_RF", "make_room", ERR_warning, 0,
                       "The currently open new mark has overwritten its own data");
            DS__set_state(12);
            return false;
        }
        if (DS__oldest->overwritten != 0) DS__kill_oldest_header();
        ERR_hold_scope hold;
        DS__oldest->overwritten = 1;
        DS__reset_after_links(DS__oldest);
    }
    return true;
}

bool DS__write_null()
{
    if (DS__section == 8) return true;
    const DS__rf_head zero{0, 0};
    if (!DS__make_room(sizeof zero)) return false;
    DS__put(&zero, sizeof zero);
    DS__flush();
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
    DS__empty_buffer();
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
    DS__writing = false;
    DS__size = granted;
    DS__ring_start = DS__tell();
    DS__position = 0;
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
    if (DS__pending != nullptr) {
        if (const int free_status = DS__give_back_header(DS__pending); free_status != 0)
            ERR_report("DS", "DS_RF", "DS__rf_close_rollfile", ERR_mild_internal, 0, "Error $d freeing new header $p",
                       free_status, static_cast<void*>(DS__pending));
    }
    DS__pending = DS__reading = nullptr;
    DS__size = NULL_INT;
    DS__empty_buffer();
    return ok;
}

int DS__rf_size() { return DS__size; }

int DS__rf_begin_rollmark(int previous)
{
    DS__empty_buffer();
    DS__writing = true;
    DS__section = 8;
    long long start = 0;
    DS__rf_header* older = nullptr;
    if (previous != NULL_INT) {
        while (DS__youngest != nullptr && DS__youngest->id != previous) DS__kill_youngest_header();
        older = DS__youngest;
        if (older != nullptr && older->overwritten == 0) start = older->end;
    } else {
        while (DS__oldest != nullptr) DS__kill_oldest_header();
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
    DS__reset_after_links(h);
    h->start_offset = DS__tell();
    h->start = start;
    h->total = 0;
    return h->id;
}

void DS__rf_begin_section(int section)
{
    DS__write_null();
    DS__section = section;
    DS__pending->sections[section].start_offset = DS__tell();
    DS__pending->sections[section].start = DS__position;
    DS__pending->sections[section].bytes = 0;
}

bool DS__rf_save_frame(DS_node_header* h, bool address_only)
{
    const long long length = address_only ? 0 : DS__chunk_bytes(reinterpret_cast<char*>(h));
    const long long record = static_cast<long long>(sizeof(DS__rf_head)) + length;
    if (!DS__make_room(record)) return false;
    const DS__rf_head head{reinterpret_cast<std::uintptr_t>(h), static_cast<std::uint64_t>(length)};
    DS__put(&head, sizeof head);
    if (length > 0) DS__put(h, length);
    DS__pending->total += record;
    DS__pending->sections[DS__section].bytes += record;
    return true;
}

void DS__rf_end_rollmark(int status)
{
    const bool closed = DS__write_null();
    if (status == 1 && closed) {
        DS__rf_header* h = DS__pending;
        h->end = DS__position;
        h->end_offset = DS__tell();
        h->spare = NULL_INT;
        ERR_hold_scope hold;
        h->older = DS__youngest;
        if (DS__youngest != nullptr) DS__youngest->younger = h;
        else DS__oldest = h;
        DS__youngest = h;
        DS__pending = nullptr;
    }
    DS__empty_buffer();
    DS__section = 8;
    DS__writing = false;
}

void DS__rf_start_reading(int rollmark)
{
    DS__empty_buffer();
    DS__reading = DS__find(rollmark);
    if (DS__reading != nullptr && DS__reading->overwritten != 0) DS__reading = nullptr;
    DS__section = 8;
    DS__bytes_left = 0;
    if (DS__reading != nullptr) DS__seek(DS__reading->start);
}

void DS__rf_seek_section(int section)
{
    DS__section = 8;
    DS__bytes_left = 0;
    DS__fill = DS__read_at = 0;
    if (DS__reading == nullptr || DS__reading->sections[section].start == NULL_INT) return;
    DS__seek(DS__reading->sections[section].start);
    DS__section = section;
    DS__bytes_left = DS__reading->sections[section].bytes;
}

char* DS__rf_read_frame(int mode)
{
    if (DS__section == 8 || DS__available() < static_cast<long long>(sizeof(DS__rf_head))) {
        DS__section = 8;
        return nullptr;
    }
    DS__rf_head head{};
    DS__take(reinterpret_cast<char*>(&head), sizeof head);
    const long long length = static_cast<long long>(head.length);
    if (head.address == 0 || length > DS__available()) {
        DS__section = 8;
        return nullptr;
    }
    char* address = reinterpret_cast<char*>(static_cast<std::uintptr_t>(head.address));
    switch (mode) {
    case 1:
        DS__take(nullptr, length);
        return address;
    case 2:
        DS__take(address, length);
        return address;
    case 3: {
        char* chunk = DS__section == 4 ? DS__SA_alloc(DS_domain_log, length, 0)
                                       : DS__SA_alloc_at(address, length, DS_domain_node);
        if (chunk == nullptr)
            ERR_report("DS", "DS_RF", "DS__rf_read_frame", ERR_severe, 0, "allocation failed => memory full?");
        DS__take(chunk, length);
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
    DS__empty_buffer();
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
