// The binary input channel of the receive: raw bytes of 'B' and 'P' files,
// converted on request from the file's machine format to this machine's.
//
// Invariants: the bytes held lie in one buffer of the stream buffer size,
// and the read position never passes them; a reader that needs k bytes has
// them held first (a field larger than the buffer is copied piece by
// piece); every count read from the file that decides how much is copied
// is checked against the caller's room before anything is copied; an index
// is never handed on outside 0 to 0x1FFFFFF.
// States: closed --DS__open_rcv_bin--> open --DS__close_rcv_bin, or the
// stop DS__rcv_bin_init(2)--> closed.
#include "kernel/transfer/ds.h"
#include "kernel/transfer/ds_channel_stream.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "frustrum/fru.h"

#include <cstring>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_RCV_BIN";
constexpr int zero_run_length = 1024;

struct binary_input {
    bool open = false;
    int guise = 0;
    int stream = 0;
    unsigned char* buffer = nullptr;
    int capacity = 0;
    int position = 0;
    int held = 0;
    long long unread_in_file = -1;  // bytes of the file not yet read; -1 unknown
};

binary_input channel;

// Moves the unread bytes to the front and reads behind them until `needed`
// bytes are held, the buffer is full or the file ends. Whether `needed`
// bytes are held.
bool refill_buffer(int needed)
{
    const int kept = channel.held - channel.position;
    std::memmove(channel.buffer, channel.buffer + channel.position, static_cast<std::size_t>(kept));
    channel.position = 0;
    channel.held = kept;
    while (channel.held < needed && channel.held < channel.capacity) {
        int max_length = channel.capacity - channel.held;
        int length = 0;
        int status = 0;
        FFREAD(&channel.guise, &channel.stream, &max_length,
               reinterpret_cast<char*>(channel.buffer + channel.held), &length, &status);
        if (status == FRU_status_end_of_file) break;
        if (status != 0)
            ERR_report(module_name, file_label, "refill_buffer", ERR_exception,
                       DS_code_read_error, "file read error $d", status);
        if (length <= 0) break;
        if (channel.unread_in_file >= 0) channel.unread_in_file -= length;
        channel.held += length;
    }
    return channel.held >= needed;
}

// Takes k bytes (k at most the buffer's size) and returns where they are.
const unsigned char* take(int k)
{
    if (channel.held - channel.position < k) DS__refill_buffer_bin(k);
    const unsigned char* at = channel.buffer + channel.position;
    channel.position += k;
    return at;
}

// Gives the buffer back and leaves the channel closed, without touching
// its stream.
void free_buffer()
{
    int status = 0;
    if (channel.buffer)
        FMFREE(&channel.capacity, reinterpret_cast<void* const*>(&channel.buffer), &status);
    channel = binary_input{};
}

void report_does_not_fit(const char* routine, const char* message, int count, int capacity)
{
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, message, count,
               capacity);
}

}  // namespace

void DS__open_rcv_bin(const char* key, int key_length, int xmt_type)
{
    if (channel.open) DS__close_rcv_bin();
    const ds_channel_stream::opened file = ds_channel_stream::open_read(
        file_label, "DS__open_rcv_bin", key, key_length, xmt_type, FRU_format_binary);
    if (!ds_channel_stream::install(channel, file)) {
        DS__close_rcv_bin();
        ds_channel_stream::report_read_open_failed(file_label, "DS__open_rcv_bin", key, key_length);
    }
}

void DS__refill_buffer_bin(int needed)
{
    if (needed > channel.capacity || !refill_buffer(needed))
        ERR_report(module_name, file_label, "DS__refill_buffer_bin", ERR_exception,
                   DS_code_corrupt, "premature end of file reached");
}

bool DS__close_rcv_bin()
{
    if (!channel.open) return true;
    if (ds_channel_stream::close_read(channel) != 0) {
        DS__set_state(DS_state_close_failed);
        return false;
    }
    return true;
}

bool DS__rcv_bin_at_end()
{
    if (channel.held - channel.position >= 1) return false;
    return !refill_buffer(1);
}

bool DS__rcv_zero_run()
{
    const int unread = channel.held - channel.position;
    if (!channel.open || unread < zero_run_length) return false;
    for (int i = channel.position; i < channel.held; ++i)
        if (channel.buffer[i] != 0) return false;
    return true;
}

int DS__rcv_bin_init(int action)
{
    // The stop closes a file a receive left open and gives its buffer back;
    // the start then finds the channel closed, and frees a buffer it still
    // holds rather than forget it (its stream belonged to an earlier start
    // of the frustrum, which closed it).
    if (action == 2) DS__close_rcv_bin();
    if (action == 1) free_buffer();
    return 1;
}

// ---------------------------------------------------------------------------
// Readers

void DS__ip_bytes_bin(void* buffer, int capacity, int count)
{
    if (count < 0 || count > capacity)
        report_does_not_fit("DS__ip_bytes_bin", "corrupt file: $d bytes do not fit in $d", count,
                            capacity);
    auto* to = static_cast<unsigned char*>(buffer);
    while (count > 0) {
        if (channel.held == channel.position) DS__refill_buffer_bin(1);
        const int available = channel.held - channel.position;
        const int part = count < available ? count : available;
        std::memcpy(to, channel.buffer + channel.position, static_cast<std::size_t>(part));
        channel.position += part;
        to += part;
        count -= part;
    }
}

void DS__ip_char_bin(char* out, bool convert)
{
    *out = static_cast<char>(*take(1));
    if (convert) *out = DS_mach_convert_char(*out);
}

void DS__ip_chars_bin(char* buffer, int capacity, int count, bool convert)
{
    if (count < 0 || count > capacity)
        report_does_not_fit("DS__ip_chars_bin", "corrupt file: $d characters do not fit in $d",
                            count, capacity);
    DS__ip_bytes_bin(buffer, capacity, count);
    if (convert) DS_mach_convert_chars(count, buffer);
}

void DS__ip_logical_bin(unsigned char* out) { *out = *take(1); }
void DS__ip_byte_bin(unsigned char* out) { *out = *take(1); }

void DS__ip_short_bin(short* out, bool convert)
{
    std::memcpy(out, take(2), 2);
    if (convert) *out = DS_mach_swap_short(*out);
}

void DS__ip_int_bin(int* out, bool convert)
{
    std::memcpy(out, take(4), 4);
    if (convert) *out = DS_mach_swap_int(*out);
}

void DS__ip_index_bin(DS_xmt_index* out, bool convert)
{
    short first = 0;
    short second = 0;
    DS__ip_short_bin(&first, convert);
    if (DS__index_needs_second_short(first)) DS__ip_short_bin(&second, convert);
    const DS_xmt_index index = DS__index_of_shorts(first, second);
    if (index < 0)
        ERR_report(module_name, file_label, "DS__ip_index_bin", ERR_exception, DS_code_corrupt,
                   "corrupt pointer-index $d encountered",
                   first > 0 ? first - 1 : (-first - 1) + 32767 * second);
    *out = index;
}

void DS__ip_double_bin(double* out, bool convert)
{
    std::memcpy(out, take(8), 8);
    if (convert) DS_mach_convert_double(out);
}

void DS__ip_vector_bin(vector* out, bool convert)
{
    DS__ip_bytes_bin(out, sizeof *out, sizeof *out);
    if (convert) DS_mach_convert_doubles(3, &out->x);
}

void DS__ip_interval_bin(interval* out, bool convert)
{
    DS__ip_bytes_bin(out, sizeof *out, sizeof *out);
    if (convert) DS_mach_convert_doubles(2, &out->low);
}

void DS__ip_box_bin(box* out, bool convert)
{
    DS__ip_bytes_bin(out, sizeof *out, sizeof *out);
    if (convert) DS_mach_convert_doubles(6, &out->x.low);
}

long long DS__rcv_bin_bytes_left()
{
    if (!channel.open || channel.unread_in_file < 0) return -1;
    const long long unread = channel.unread_in_file > 0 ? channel.unread_in_file : 0;
    return unread + (channel.held - channel.position);
}
