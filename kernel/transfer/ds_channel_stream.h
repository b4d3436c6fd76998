// The frustrum side of the stream channels, shared by the text and binary
// channels of transmit and receive (internal to kernel/transfer): opening
// the file, reporting why an open failed, taking the stream buffer,
// writing a transmit file, and closing either kind. Each caller passes its
// own file label and routine name, so the reports name the channel they
// come from.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/transfer/ds.h"
#include "frustrum/fru.h"

#include <cstdio>

namespace ds_channel_stream {

inline void report_write_open_status(const char* file_label, const char* routine, int status,
                               const char* name, int name_length)
{
    const UTL_byte_seq sequence{reinterpret_cast<const unsigned char*>(name), name_length};
    switch (status) {
    case FRU_status_bad_name:
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_bad_name,
                   "bad filename: $byte_seq", sequence);
        break;
    case FRU_status_cannot_write:
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_exists,
                   "already exists: $byte_seq", sequence);
        break;
    case 11:
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_open_failed,
                   "disc full writing header: $byte_seq", sequence);
        break;
    case FRU_status_write_failed:
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_applio,
                   "error reading header: $byte_seq", sequence);
        break;
    default:
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_open_failed,
                   "open fail: $byte_seq", sequence);
    }
}

struct opened {
    int guise;
    int stream;
};

// Opens the file for writing in `format` with the schema key; a failed
// open deletes what it made and is reported.
inline opened open_write(const char* file_label, const char* routine, const char* name,
                         int name_length, int xmt_type, int format)
{
    char key_text[96];
    const int key_length =
        std::snprintf(key_text, sizeof key_text, "SCH=SCH_%d_%d;USFLD_SIZE=%d;",
                      DS_modeller_version(), DS_schema_version(), DS_user_field_length());
    const int guise = DS_transmit_guise(xmt_type);
    int stream = -1;
    int status = 0;
    FRU_open_write(&guise, &format, name, &name_length, key_text, &key_length, &stream, &status);
    if (status != 0) {
        if (stream > 0) {
            int close_status = 0;
            const int action = FRU_close_delete;
            FFCLOS(&guise, &stream, &action, &close_status);
        }
        report_write_open_status(file_label, routine, status, name, name_length);
    }
    return {guise, stream};
}

// Opens the file of `key` for reading in `format`, past its header; a
// failed open closes what it opened and is reported.
inline opened open_read(const char* file_label, const char* routine, const char* key,
                        int key_length, int xmt_type, int format)
{
    const int guise = DS_transmit_guise(xmt_type);
    const int skip_header = 1;
    int stream = -1;
    int status = 0;
    FFOPRD(&guise, &format, key, &key_length, &skip_header, &stream, &status);
    const UTL_byte_seq sequence{reinterpret_cast<const unsigned char*>(key), key_length};
    if (status != 0) {
        if (stream > 0) {
            int close_status = 0;
            const int action = FRU_close_keep;
            FFCLOS(&guise, &stream, &action, &close_status);
        }
        switch (status) {
        case FRU_status_bad_name:
            ERR_report("DS", file_label, routine, ERR_exception, DS_code_bad_name,
                       "bad name: $byte_seq", sequence);
            break;
        case FRU_status_cannot_read:
            ERR_report("DS", file_label, routine, ERR_exception, DS_code_not_found, "");
            break;
        case 16:
            ERR_report("DS", file_label, routine, ERR_exception, DS_code_corrupt,
                       "bad header : $byte_seq", sequence);
            break;
        default:
            ERR_report("DS", file_label, routine, ERR_exception, DS_code_open_failed,
                       "open_fail: $byte_seq", sequence);
        }
    }
    return {guise, stream};
}

// Reports a receive file that could not be opened for want of its buffer.
inline void report_read_open_failed(const char* file_label, const char* routine,
                                    const char* key, int key_length)
{
    const UTL_byte_seq sequence{reinterpret_cast<const unsigned char*>(key), key_length};
    ERR_report("DS", file_label, routine, ERR_exception, DS_code_open_failed,
               "open_fail: $byte_seq", sequence);
}

// Makes `channel` an open channel on the opened file with a buffer of the
// stream buffer size; whether the buffer was granted (the channel is open
// either way, so that closing it frees what it holds).
template <class Channel>
inline bool install(Channel& channel, opened file)
{
    Channel fresh;
    fresh.guise = file.guise;
    fresh.stream = file.stream;
    fresh.capacity = DS_stream_buffer_size();
    // A receive channel knows what its file holds after the header; unknown
    // (no bound) when the frustrum cannot tell.
    if constexpr (requires { fresh.unread_in_file; }) {
        int size_status = 0;
        FRU_bytes_left(&fresh.guise, &fresh.stream, &fresh.unread_in_file, &size_status);
        if (size_status != 0) fresh.unread_in_file = -1;
    }
    void* buffer = nullptr;
    int status = 0;
    FMALLO(&fresh.capacity, &buffer, &status);
    fresh.buffer = static_cast<decltype(fresh.buffer)>(buffer);
    fresh.open = true;
    channel = fresh;
    return status == 0;
}

// Closes the receive file of an open `channel`, keeping it, frees its
// buffer and leaves the channel closed; the status of the close.
template <class Channel>
inline int close_read(Channel& channel)
{
    const int action = FRU_close_keep;
    int status = 0;
    FFCLOS(&channel.guise, &channel.stream, &action, &status);
    int free_status = 0;
    if (channel.buffer)
        FMFREE(&channel.capacity, reinterpret_cast<void* const*>(&channel.buffer), &free_status);
    channel = Channel{};
    return status;
}

// Writes `*filled` bytes of `buffer`, empties the count and reports a
// failed write.
inline void write(const char* file_label, const char* routine, const int* guise,
                  const int* stream, int* filled, const char* buffer)
{
    int status = 0;
    FRU_write(guise, stream, filled, buffer, &status);
    *filled = 0;
    if (status == 11)
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_disc_full, "disc full",
                   status);
    else if (status != 0)
        ERR_report("DS", file_label, routine, ERR_exception, DS_code_applio,
                   "file write error", status);
}

// Closes the file, keeping it unless `abort`, then lets `release` free the
// channel; false when the close failed, with the state set to say why.
template <class Release>
inline bool close(int guise, int stream, bool abort, Release release)
{
    const int action = abort ? FRU_close_delete : FRU_close_keep;
    int status = 0;
    FFCLOS(&guise, &stream, &action, &status);
    release();
    if (status != 0) {
        DS__set_state(status == 11 ? DS_state_disc_full : DS_state_close_failed);
        return false;
    }
    return true;
}

}  // namespace ds_channel_stream
