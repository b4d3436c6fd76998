// Application I/O: the thirteen routines an application may register in
// place of files, and the kernel's calls through them.
//
// Invariants: the table is all null until a registration and is replaced
// whole by each one; application I/O counts as registered only when all
// thirteen routines are there, so no call goes through an empty slot; one
// stream handle serves the current receive or transmit; every failed read
// or write is reported once and unwinds; counts read through the routines
// never exceed the caller's room.
#include "kernel/transfer/ds.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_APPLIO";

DS_applio_routines routines{};
int stream_handle = 0;

void check_room(const char* routine, int capacity, int count)
{
    if (count < 0 || count > capacity)
        ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt,
                   "corrupt file: $d items do not fit in $d", count, capacity);
}

void check(int status)
{
    if (status != 0) DS__applio_report_ifail(status);
}

}  // namespace

void DS_register_applio(const DS_applio_routines& given)
{
    routines = given;
}

void DS_ask_applio(DS_applio_routines* out)
{
    *out = routines;
}

bool DS_applio_registered()
{
    return routines.open_for_receive && routines.open_for_transmit && routines.read_chars &&
           routines.read_bytes && routines.read_shorts && routines.read_ints &&
           routines.read_reals && routines.write_chars && routines.write_bytes &&
           routines.write_shorts && routines.write_ints && routines.write_reals && routines.close;
}

void DS__open_rcv_applio(const char* key, int key_length)
{
    const UTL_byte_seq sequence{reinterpret_cast<const unsigned char*>(key), key_length};
    if (!DS_applio_registered())
        ERR_report(module_name, file_label, "DS__open_rcv_applio", ERR_exception,
                   DS_code_open_failed, "open fail: $byte_seq", sequence);
    const int status = routines.open_for_receive(key_length, key, &stream_handle);
    if (status == 0) return;
    if (status == DS_applio_bad_name)
        ERR_report(module_name, file_label, "DS__open_rcv_applio", ERR_exception, DS_code_bad_name,
                   "bad filename: $byte_seq", sequence);
    if (status == DS_applio_header_read)
        ERR_report(module_name, file_label, "DS__open_rcv_applio", ERR_exception,
                   DS_code_read_error, "error reading header: $byte_seq", sequence);
    ERR_report(module_name, file_label, "DS__open_rcv_applio", ERR_exception, DS_code_open_failed,
               "open fail: $byte_seq", sequence);
}

void DS__open_xmt_applio(const char* key, int key_length)
{
    const UTL_byte_seq sequence{reinterpret_cast<const unsigned char*>(key), key_length};
    if (!DS_applio_registered())
        ERR_report(module_name, file_label, "DS__open_xmt_applio", ERR_exception,
                   DS_code_open_failed, "open fail: $byte_seq", sequence);
    const int status = routines.open_for_transmit(key_length, key, &stream_handle);
    switch (status) {
    case 0: return;
    case DS_applio_bad_name:
        ERR_report(module_name, file_label, "DS__open_xmt_applio", ERR_exception, DS_code_bad_name,
                   "bad filename: $byte_seq", sequence);
        break;
    case DS_applio_exists:
        ERR_report(module_name, file_label, "DS__open_xmt_applio", ERR_exception, DS_code_exists,
                   "already exists: $byte_seq", sequence);
        break;
    case DS_applio_disc_full:
        ERR_report(module_name, file_label, "DS__open_xmt_applio", ERR_exception,
                   DS_code_open_failed, "disc full writing header: $byte_seq", sequence);
        break;
    case DS_applio_header_write:
        ERR_report(module_name, file_label, "DS__open_xmt_applio", ERR_exception, DS_code_applio,
                   "error reading header: $byte_seq", sequence);
        break;
    default:
        ERR_report(module_name, file_label, "DS__open_xmt_applio", ERR_exception,
                   DS_code_open_failed, "open fail: $byte_seq", sequence);
    }
}

bool DS__close_rcv_applio()
{
    if (!routines.close) return true;
    if (routines.close(stream_handle, 0) != 0) {
        DS__set_state(DS_state_close_failed);
        return false;
    }
    return true;
}

bool DS__close_xmt_applio(bool abort)
{
    if (!routines.close) return true;
    const int status = routines.close(stream_handle, abort ? 1 : 0);
    if (status != 0) {
        DS__set_state(status == DS_applio_disc_full ? DS_state_disc_full : DS_state_close_failed);
        return false;
    }
    return true;
}

void DS__applio_report_ifail(int status)
{
    if (status == DS_applio_disc_full)
        ERR_report(module_name, file_label, "DS__applio_report_ifail", ERR_exception,
                   DS_code_disc_full, "disc full");
    ERR_report(module_name, file_label, "DS__applio_report_ifail", ERR_exception, DS_code_applio,
               "file write error");
}

void DS__op_chars_applio(int count, const char* chars)
{
    check(routines.write_chars(stream_handle, count, chars));
}

void DS__op_bytes_applio(int count, const unsigned char* bytes)
{
    check(routines.write_bytes(stream_handle, count, bytes));
}

void DS__op_shorts_applio(int count, const short* values)
{
    check(routines.write_shorts(stream_handle, count, values));
}

void DS__op_ints_applio(int count, const int* values)
{
    check(routines.write_ints(stream_handle, count, values));
}

void DS__op_reals_applio(int count, const double* values)
{
    check(routines.write_reals(stream_handle, count, values));
}

void DS__ip_chars_applio(char* buffer, int capacity, int count)
{
    check_room("DS__ip_chars_applio", capacity, count);
    check(routines.read_chars(stream_handle, count, buffer));
}

void DS__ip_bytes_applio(unsigned char* buffer, int capacity, int count)
{
    check_room("DS__ip_bytes_applio", capacity, count);
    check(routines.read_bytes(stream_handle, count, buffer));
}

void DS__ip_shorts_applio(short* buffer, int capacity, int count)
{
    check_room("DS__ip_shorts_applio", capacity, count);
    check(routines.read_shorts(stream_handle, count, buffer));
}

void DS__ip_ints_applio(int* buffer, int capacity, int count)
{
    check_room("DS__ip_ints_applio", capacity, count);
    check(routines.read_ints(stream_handle, count, buffer));
}

void DS__ip_reals_applio(double* buffer, int capacity, int count)
{
    check_room("DS__ip_reals_applio", capacity, count);
    check(routines.read_reals(stream_handle, count, buffer));
}

void DS__ip_index_applio(DS_xmt_index* out)
{
    int value = 0;
    DS__ip_ints_applio(&value, 1, 1);
    if (value < 0 || value >= DS_xmt_index_limit)
        ERR_report(module_name, file_label, "DS__ip_index_applio", ERR_exception, DS_code_corrupt,
                   "corrupt pointer-index $d encountered", value);
    *out = value;
}
