// Items written through each output channel read back through the input
// channels: bit for bit in 'B', 'P' and application I/O (random doubles
// included, whatever their bits), and by value in text.
#include "transfer_fixture.h"

#include "kernel/data/ds.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

using transfer_test::failure_of;

// The engine's output sequence is fixed by the standard, so the seed gives the same values on each
// run. Each 64-bit output is reinterpreted as a double, not converted, so NaNs, infinities and
// subnormals can occur; compare the results by bytes, not with ==.
std::vector<double> random_doubles(int n)
{
    std::mt19937_64 generator(20240613);
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(std::bit_cast<double>(generator()));
    return values;
}

class RoundTrip : public transfer_test::StartedFrustrum {};

// Every item kind, then many random doubles, vectors and boxes: more than
// one buffer, so composites are split across flushes and refills.
void write_all(bool convert, const std::vector<double>& values)
{
    DS__op_char_bin('x');
    DS__op_logical_bin(1);
    DS__op_byte_bin(250);
    DS__op_short_bin(-12345, convert);
    DS__op_int_bin(-2000000000, convert);
    // The values sit on both sides of the 16-bit limits: 32766 and 32767 fit a signed short, 65534
    // only an unsigned one, and 0x1FFFFFF (33554431) needs more than two bytes.
    for (int index : {0, 1, 32766, 32767, 65534, 0x1FFFFFF}) DS__op_index_bin(index, convert);
    // Each group takes six values and reuses them: the double is the first, the vector the first
    // three, the box all six and the interval the last two. The bound i + 6 <= size drops an
    // incomplete group at the end.
    for (std::size_t i = 0; i + 6 <= values.size(); i += 6) {
        DS__op_double_bin(values[i], convert);
        DS__op_vector_bin({values[i], values[i + 1], values[i + 2]}, convert);
        DS__op_box_bin({{values[i], values[i + 1]}, {values[i + 2], values[i + 3]},
                        {values[i + 4], values[i + 5]}},
                       convert);
        DS__op_interval_bin({values[i + 4], values[i + 5]}, convert);
    }
}

// Must read the same kinds in the same order as write_all, with the same `convert` and `values`; a
// change to one function needs the matching change in the other.
void read_all(bool convert, const std::vector<double>& values)
{
    char c = 0;
    unsigned char logical = 0, byte = 0;
    short s = 0;
    int i32 = 0;
    DS__ip_char_bin(&c, convert);
    DS__ip_logical_bin(&logical);
    DS__ip_byte_bin(&byte);
    DS__ip_short_bin(&s, convert);
    DS__ip_int_bin(&i32, convert);
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(logical, 1);
    EXPECT_EQ(byte, 250);
    EXPECT_EQ(s, -12345);
    EXPECT_EQ(i32, -2000000000);
    for (int index : {0, 1, 32766, 32767, 65534, 0x1FFFFFF}) {
        // Starts at -1, which is not in the list, so a read that stores nothing fails the
        // comparison.
        int got = -1;
        DS__ip_index_bin(&got, convert);
        EXPECT_EQ(got, index);
    }
    for (std::size_t i = 0; i + 6 <= values.size(); i += 6) {
        double d = 0;
        vector v{};
        box b{};
        interval in{};
        DS__ip_double_bin(&d, convert);
        DS__ip_vector_bin(&v, convert);
        DS__ip_box_bin(&b, convert);
        DS__ip_interval_bin(&in, convert);
        // Bytes are compared because a NaN is unequal to itself and -0.0 equals 0.0 under ==.
        // ASSERT leaves read_all at the first mismatch, since later items would only repeat the
        // failure thousands of times.
        ASSERT_EQ(std::memcmp(&d, &values[i], 8), 0) << i;
        ASSERT_EQ(std::memcmp(&v, &values[i], 24), 0) << i;
        // Relies on a box being three low/high pairs laid out without gaps: 6 doubles of 8 bytes
        // are 48, matching values[i] to values[i + 5] in order.
        ASSERT_EQ(std::memcmp(&b, &values[i], 48), 0) << i;
        ASSERT_EQ(std::memcmp(&in, &values[i + 4], 16), 0) << i;
    }
    // Shows that the reads consumed as much as was written; a reader that took too little would
    // leave data behind.
    EXPECT_TRUE(DS__rcv_bin_at_end());
}

TEST_F(RoundTrip, BinaryInThisMachinesOrder)
{
    const auto values = random_doubles(6 * 3000);  // about 430000 bytes
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
    const std::string body = binary_body([&] { write_all(false, values); });
    open_binary(body);
    read_all(false, values);
}

TEST_F(RoundTrip, NeutralFormat)
{
    const auto values = random_doubles(6 * 3000);
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_neutral);
    const std::string body = binary_body([&] { write_all(true, values); });
    // The two descriptors swap for the way back: writing went from this machine to neutral,
    // reading goes from neutral to this machine. The swap has to come after the body is written
    // and before it is read.
    DS_mach_set_descriptors(DS_mach_neutral, DS_mach_this_machine);
    open_binary(body);
    read_all(true, values);
}

TEST_F(RoundTrip, TextByValue)
{
    // Values of at most 15 significant digits come back exactly.
    const double values[] = {0.1, -2.5, 1e-300, 123456789012345.0, 6.02214076e23, 1.0 / 1024.0,
                             -7e-5, 1e22, 299792458.0, 0.0};
    const std::string body = text_body([&] {
        for (double v : values) DS__op_double_txt(v);
        DS__op_vector_txt({1.25, -3.5, 1e-10});
    });
    open_text(body);
    for (double v : values) {
        double got = -1;
        DS__ip_double_txt(&got);
        EXPECT_EQ(got, v);
    }
    vector got{};
    DS__ip_vector_txt(&got);
    EXPECT_EQ(got, (vector{1.25, -3.5, 1e-10}));
}

// --- application I/O through an in-memory application --------------------

struct memory_application {
    // One store per element type, so the order of calls between different types is not recorded;
    // only the order within a type is.
    std::vector<char> chars;
    std::vector<unsigned char> bytes;
    std::vector<short> shorts;
    std::vector<int> ints;
    std::vector<double> reals;
    // Read positions, in the order chars, bytes, shorts, ints, reals. Opening a stream does not
    // rewind them; they return to zero when a test assigns a fresh memory_application.
    std::size_t at[5] = {};
    int open_status = 0;
    int close_status = 0;
    int write_status = 0;
    // Stays -1 until the close routine runs, so "never closed" differs from a close with abort 0
    // or 1.
    int closed_with_abort = -1;
};

// The routines in the table capture nothing, so they share their state through this global.
memory_application app;

// A nonzero write_status is returned before anything is stored, so a failed write leaves the store
// as it was.
template <class T>
int put(std::vector<T>& to, int count, const T* from)
{
    if (app.write_status != 0) return app.write_status;
    to.insert(to.end(), from, from + count);
    return 0;
}

// Returns 4 without copying or advancing when too little is left. With 5 chars stored and `at` 0,
// a request for 5 succeeds and moves `at` to 5; a further request for 1 gives 6 > 5 and fails.
template <class T>
int take(std::vector<T>& from, std::size_t& at, int count, T* to)
{
    if (at + static_cast<std::size_t>(count) > from.size()) return 4;
    std::copy_n(from.begin() + static_cast<long>(at), count, to);
    at += static_cast<std::size_t>(count);
    return 0;
}

// Entries are positional: two opens, five reads, five writes, then close. The reads and writes
// each go chars, bytes, shorts, ints, reals, matching the indices of `at`.
const DS_applio_routines memory_routines{
    [](int, const char*, int* stream) { *stream = 7; return app.open_status; },
    [](int, const char*, int* stream) { *stream = 7; return app.open_status; },
    [](int, int n, char* b) { return take(app.chars, app.at[0], n, b); },
    [](int, int n, unsigned char* b) { return take(app.bytes, app.at[1], n, b); },
    [](int, int n, short* b) { return take(app.shorts, app.at[2], n, b); },
    [](int, int n, int* b) { return take(app.ints, app.at[3], n, b); },
    [](int, int n, double* b) { return take(app.reals, app.at[4], n, b); },
    [](int, int n, const char* b) { return put(app.chars, n, b); },
    [](int, int n, const unsigned char* b) { return put(app.bytes, n, b); },
    [](int, int n, const short* b) { return put(app.shorts, n, b); },
    [](int, int n, const int* b) { return put(app.ints, n, b); },
    [](int, int n, const double* b) { return put(app.reals, n, b); },
    [](int, int abort) { app.closed_with_abort = abort; return app.close_status; },
};

TEST_F(RoundTrip, ApplicationIo)
{
    app = memory_application{};
    DS_register_applio(memory_routines);
    ASSERT_TRUE(DS_applio_registered());
    const auto values = random_doubles(60);
    DS__open_xmt_applio("key", 3);
    DS__op_chars_applio(5, "hello");
    const unsigned char flags[2] = {1, 0};
    DS__op_bytes_applio(2, flags);
    const short shorts[2] = {-5, 300};
    DS__op_shorts_applio(2, shorts);
    const int index = 0x1FFFFFF;
    DS__op_ints_applio(1, &index);
    DS__op_reals_applio(60, values.data());
    EXPECT_TRUE(DS__close_xmt_applio(false));
    EXPECT_EQ(app.closed_with_abort, 0);

    DS__open_rcv_applio("key", 3);
    char text[8] = {};
    // Room for 8, of which 5 are asked for; the zeroed array supplies the terminator that
    // EXPECT_STREQ needs.
    DS__ip_chars_applio(text, 8, 5);
    unsigned char got_flags[2] = {};
    DS__ip_bytes_applio(got_flags, 2, 2);
    short got_shorts[2] = {};
    DS__ip_shorts_applio(got_shorts, 2, 2);
    int got_index = -1;
    DS__ip_index_applio(&got_index);
    std::vector<double> got(60);
    DS__ip_reals_applio(got.data(), 60, 60);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(got_flags[0], 1);
    EXPECT_EQ(got_shorts[1], 300);
    EXPECT_EQ(got_index, 0x1FFFFFF);
    EXPECT_EQ(std::memcmp(got.data(), values.data(), 60 * 8), 0);
    EXPECT_TRUE(DS__close_rcv_applio());
    // Registration outlives the test, so an empty table is put back to unregister the routines.
    DS_register_applio(DS_applio_routines{});
}

TEST_F(RoundTrip, ApplicationIoFailures)
{
    app = memory_application{};
    DS_register_applio(memory_routines);
    // Each row gives the status the open routine returns and the failure expected from it. The
    // same status can mean different things by direction, so `transmit` picks the open call.
    const struct {
        const char* name;
        int status;
        bool transmit;
        int code;
        const char* format;
    } opens[] = {
        {"receive: bad name", 1, false, 167, "bad filename: $byte_seq"},
        {"receive: header unreadable", 13, false, 163, "error reading header: $byte_seq"},
        {"receive: other", 5, false, 169, "open fail: $byte_seq"},
        {"transmit: bad name", 1, true, 167, "bad filename: $byte_seq"},
        {"transmit: exists", 3, true, 171, "already exists: $byte_seq"},
        {"transmit: disc full", 11, true, 169, "disc full writing header: $byte_seq"},
        {"transmit: header", 12, true, 162, "error reading header: $byte_seq"},
        {"transmit: other", 9, true, 169, "open fail: $byte_seq"},
    };
    for (const auto& c : opens) {
        app.open_status = c.status;
        const auto f = failure_of([&] {
            c.transmit ? DS__open_xmt_applio("k", 1) : DS__open_rcv_applio("k", 1);
        });
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.format, c.format) << c.name;
    }
    // Cleared so that the next open succeeds and the write failures below come from write_status
    // alone.
    app.open_status = 0;
    DS__open_xmt_applio("k", 1);
    app.write_status = 11;
    EXPECT_EQ(failure_of([] { DS__op_ints_applio(1, &app.open_status); }).format, "disc full");
    app.write_status = 2;
    EXPECT_EQ(failure_of([] { DS__op_ints_applio(1, &app.open_status); }).code, 162);
    int small[2];
    // Asks for three ints with room for only two.
    EXPECT_EQ(failure_of([&] { DS__ip_ints_applio(small, 2, 3); }).code, DS_code_corrupt);
    app.close_status = 11;
    // A nonzero close status makes the close return false, and DS_state tells the reason: 11 gives
    // disc full, and 4 below gives close failed. The `true` reaches the routine as abort 1.
    EXPECT_FALSE(DS__close_xmt_applio(true));
    EXPECT_EQ(DS_state(), DS_state_disc_full);
    EXPECT_EQ(app.closed_with_abort, 1);
    app.close_status = 4;
    EXPECT_FALSE(DS__close_rcv_applio());
    EXPECT_EQ(DS_state(), DS_state_close_failed);
    DS_register_applio(DS_applio_routines{});
    EXPECT_FALSE(DS_applio_registered());
}

}  // namespace
