// The binary output channel of transmit streams.
//
// Items are appended to one buffer of the stream buffer size, which is
// written to the frustrum when an item does not fit. Invariants: the filled
// count never exceeds the buffer; a number goes into one write whole, and
// a composite longer than the free space is split across a flush, so the
// bytes reach the file in order whatever the buffer's size. Numbers leave in this machine's byte order unless the
// caller asks for conversion to the neutral format.
// States: closed --DS__open_xmt_bin--> open --DS__close_xmt_bin--> closed.
#include "kernel/transfer/ds.h"
#include "kernel/transfer/ds_channel_stream.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "frustrum/fru.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* file_label = "DS_XMT_BIN";

struct binary_channel {
    bool open = false;
    int guise = 0;
    int stream = 0;
    char* buffer = nullptr;
    int capacity = 0;
    int filled = 0;
};

binary_channel channel;

void report_open_status(int status, const char* name, int name_length)
{
    ds_channel_stream::report_write_open_status(file_label, "DS__open_xmt_bin", status, name, name_length);
}

void free_buffer()
{
    int status = 0;
    if (channel.buffer)
        FMFREE(&channel.capacity, reinterpret_cast<void* const*>(&channel.buffer), &status);
    channel = binary_channel{};
}

}  // namespace

void DS__open_xmt_bin(const char* name, int name_length, int xmt_type)
{
    if (channel.open) DS__close_xmt_bin(true);
    const ds_channel_stream::opened file = ds_channel_stream::open_write(
        file_label, "DS__open_xmt_bin", name, name_length, xmt_type, FRU_format_binary);
    if (!ds_channel_stream::install(channel, file)) {
        DS__close_xmt_bin(true);
        report_open_status(-1, name, name_length);
    }
}

void DS__flush_buffer_bin()
{
    if (channel.filled == 0) return;
    ds_channel_stream::write(file_label, "DS__flush_buffer_bin", &channel.guise, &channel.stream,
                         &channel.filled, channel.buffer);
}

void DS__op_bytes_bin(const void* bytes, int n)
{
    const char* from = static_cast<const char*>(bytes);
    while (n > 0) {
        if (channel.filled == channel.capacity) DS__flush_buffer_bin();
        const int free_space = channel.capacity - channel.filled;
        const int part = n < free_space ? n : free_space;
        std::memcpy(channel.buffer + channel.filled, from, static_cast<std::size_t>(part));
        channel.filled += part;
        from += part;
        n -= part;
    }
}

namespace {

// Appends a value of at most 8 bytes whole: the buffer is written first
// when it has less room, so only the composites (a vector, an interval, a
// box) are split across a write.
void append_whole(const void* bytes, int n)
{
    if (channel.capacity - channel.filled < n) DS__flush_buffer_bin();
    DS__op_bytes_bin(bytes, n);
}

}  // namespace

void DS__op_char_bin(char c) { append_whole(&c, 1); }
void DS__op_logical_bin(unsigned char logical) { append_whole(&logical, 1); }
void DS__op_byte_bin(unsigned char byte) { append_whole(&byte, 1); }

void DS__op_short_bin(short value, bool convert)
{
    if (convert) value = DS_mach_swap_short(value);
    append_whole(&value, 2);
}

void DS__op_int_bin(int value, bool convert)
{
    if (convert) value = DS_mach_swap_int(value);
    append_whole(&value, 4);
}

void DS__op_index_bin(DS_xmt_index index, bool convert)
{
    short shorts[2];
    const int n = DS__index_to_shorts(index, shorts);
    for (int i = 0; i < n; ++i) DS__op_short_bin(shorts[i], convert);
}

void DS__op_double_bin(double value, bool convert)
{
    if (convert) DS_mach_convert_double(&value);
    append_whole(&value, 8);
}

void DS__op_vector_bin(const vector& value, bool convert)
{
    vector v = value;
    if (convert) DS_mach_convert_doubles(3, &v.x);
    DS__op_bytes_bin(&v, sizeof v);
}

void DS__op_interval_bin(const interval& value, bool convert)
{
    interval i = value;
    if (convert) DS_mach_convert_doubles(2, &i.low);
    DS__op_bytes_bin(&i, sizeof i);
}

void DS__op_box_bin(const box& value, bool convert)
{
    box b = value;
    if (convert) DS_mach_convert_doubles(6, &b.x.low);
    DS__op_bytes_bin(&b, sizeof b);
}

bool DS__close_xmt_bin(bool abort)
{
    if (!channel.open) return true;
    if (!abort) DS__flush_buffer_bin();
    return ds_channel_stream::close(channel.guise, channel.stream, abort, free_buffer);
}

int DS__xmt_bin_reset(int action)
{
    // The stop discards a file a transmit left open and gives its buffer
    // back; the start then finds the channel closed, and frees a buffer it
    // still holds rather than forget it.
    if (action == 2) DS__close_xmt_bin(true);
    if (action == 1) free_buffer();
    return 1;
}
