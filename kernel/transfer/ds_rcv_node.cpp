// Receiving one node record under the file's schema.
//
// A record is laid out by the schema of the version that wrote the file
// (the current schema, or an archived one restored for the file's key).
// `read_node` matches each field the file carries to the current field it
// became, reads it straight into the new node when both agree, converts it
// when its type letter changed, reads it into scratch memory when the
// current schema dropped it, and fills every current field the record did
// not give with its default. The items themselves come from the input
// channel of the receive's format (text, binary, application I/O).
// Invariants:
//  - nothing is written into a node beyond the elements its current field
//    holds: elements the file carries beyond them are read and dropped;
//  - a variable count from the file is bounded before anything is
//    allocated (`DS_rcv_max_node_bytes`);
//  - while a record is read its node is not yet known to the index table,
//    so a failure inside the record frees the node before it unwinds:
//    no node of a failed record outlives it;
//  - pointer fields hold indices (not addresses) until the second pass of
//    the receive resolves them; tag fields hold indices except in a
//    snapshot.
#include "kernel/transfer/ds.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_RCV_NODE";
constexpr int scratch_bytes = 256;
constexpr int max_user_field_words = 16;
constexpr int received_curve_tolerance_eph = 87;

[[noreturn]] void report_corrupt(const char* routine, const char* message, int value)
{
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, message, value);
    throw;  // not reached: class 8 unwinds
}

bool text() { return DS__rcv_state().format == DS_xmt_format_text; }
bool applio() { return DS__rcv_state().format == DS_xmt_format_applio; }
bool convert() { return DS__rcv_state().convert; }

// ---------------------------------------------------------------------------
// Items of the receive's channel
//
// Each reader asks the receive's format, unless it is told that the caller
// knows the receive reads text (so a field's elements ask once, not each).

enum class channel_known { no, text };

template <channel_known Known>
bool reads_text()
{
    return Known == channel_known::text || text();
}

template <channel_known Known = channel_known::no>
void rd_char(char* out)
{
    if (reads_text<Known>())
        DS__ip_char_txt(out);
    else if (applio())
        DS__ip_chars_applio(out, 1, 1);
    else
        DS__ip_char_bin(out, convert());
}

// A logical is 0 or 1 in every form: the text reader insists on T or F,
// and a byte of any other value would be stored into a `bool` field.
template <channel_known Known = channel_known::no>
void rd_logical(unsigned char* out)
{
    if (reads_text<Known>()) {
        DS__ip_logical_txt(out);
        return;
    }
    if (applio())
        DS__ip_bytes_applio(out, 1, 1);
    else
        DS__ip_logical_bin(out);
    if (*out > 1)
        ERR_report(module_name, file_label, "rd_logical", ERR_exception, DS_code_corrupt,
                   "corrupt file: logical (=$d) neither 0 nor 1", static_cast<int>(*out));
}

// Reals of a node are finite: a NaN or an infinity is no length, parameter
// or colour, and would reach every computation that reads the model.
void check_finite(const double* values, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i]))
            ERR_report(module_name, file_label, "ip_generic", ERR_exception, DS_code_corrupt,
                       "corrupt file: real that is not a finite number");
}

template <channel_known Known = channel_known::no>
void rd_byte(unsigned char* out)
{
    if (reads_text<Known>())
        DS__ip_byte_txt(out);
    else if (applio())
        DS__ip_bytes_applio(out, 1, 1);
    else
        DS__ip_byte_bin(out);
}

template <channel_known Known = channel_known::no>
void rd_double(double* out)
{
    if (reads_text<Known>())
        DS__ip_double_txt(out);
    else if (applio())
        DS__ip_reals_applio(out, 1, 1);
    else
        DS__ip_double_bin(out, convert());
}

template <channel_known Known = channel_known::no>
void rd_vector(vector* out)
{
    if (reads_text<Known>())
        DS__ip_vector_txt(out);
    else if (applio())
        DS__ip_reals_applio(&out->x, 3, 3);
    else
        DS__ip_vector_bin(out, convert());
}

template <channel_known Known = channel_known::no>
void rd_interval(interval* out)
{
    if (reads_text<Known>())
        DS__ip_interval_txt(out);
    else if (applio())
        DS__ip_reals_applio(&out->low, 2, 2);
    else
        DS__ip_interval_bin(out, convert());
}

template <channel_known Known = channel_known::no>
void rd_box(box* out)
{
    if (reads_text<Known>())
        DS__ip_box_txt(out);
    else if (applio())
        DS__ip_reals_applio(&out->x.low, 6, 6);
    else
        DS__ip_box_bin(out, convert());
}

template <channel_known Known = channel_known::no>
void rd_short(short* out)
{
    if (reads_text<Known>())
        DS__ip_short_txt(out);
    else if (applio())
        DS__ip_shorts_applio(out, 1, 1);
    else
        DS__ip_short_bin(out, convert());
}

template <channel_known Known = channel_known::no>
void rd_int(int* out)
{
    if (reads_text<Known>())
        DS__ip_int_txt(out);
    else if (applio())
        DS__ip_ints_applio(out, 1, 1);
    else
        DS__ip_int_bin(out, convert());
}

template <channel_known Known = channel_known::no>
void rd_index(DS_xmt_index* out)
{
    if (reads_text<Known>())
        DS__ip_index_txt(out);
    else if (applio())
        DS__ip_index_applio(out);
    else
        DS__ip_index_bin(out, convert());
}

// ---------------------------------------------------------------------------
// Descriptors

bool has_variable_part(const DS_type_descriptor* d)
{
    return d != nullptr && d->n_fields > 0 && d->fields[d->n_fields - 1].n_elements == 1;
}

int elements_of(int n_elements, int variable_count)
{
    return n_elements == 0 ? 1 : n_elements == 1 ? variable_count : n_elements;
}

// The bytes of one element of `letter` in a node of this build.
constexpr int element_bytes(char letter) { return DS_layout_of_letter(letter, static_cast<int>(sizeof(void*))).size; }
static_assert(element_bytes('b') == sizeof(box) && element_bytes('h') == 11 * sizeof(double) &&
              element_bytes('i') == sizeof(interval) && element_bytes('v') == sizeof(vector) &&
              element_bytes('p') == sizeof(std::intptr_t) && element_bytes('u') == element_bytes('l'));

// The file's descriptor of a type: the restored schema's, or the current.
const DS_type_descriptor* file_descriptor(int type)
{
    const DS_restored_schema* schema = DS__rcv_state().file_schema;
    if (schema == nullptr) return DS_type_descriptor_of(type);
    if (type < 0 || type >= schema->slot_count) return nullptr;
    return schema->slots[type];
}

// Writes `count` copies of the `Size` bytes of `element` from `destination`.
template <int Size>
void repeat_element(char* destination, int count, const unsigned char* element)
{
    for (int k = 0; k < count; ++k) std::memcpy(destination + static_cast<long long>(k) * Size, element, Size);
}

// Fills `count` elements of letter `letter` at `destination` with the
// letter's default: its value's bytes, zeros beyond them.
void fill_default(char* destination, int count, char letter)
{
    int size = 0;
    const void* value = DS__default_for_datatype(&size, letter);
    const int element = element_bytes(letter);
    if (value == nullptr || element == 0) return;
    const int copied = size < element ? size : element;
    // An hvec's 88 bytes are the largest element of any letter.
    alignas(8) unsigned char bytes[88] = {};
    std::memcpy(bytes, value, static_cast<std::size_t>(copied));
    switch (element) {
    case 1: repeat_element<1>(destination, count, bytes); break;
    case 2: repeat_element<2>(destination, count, bytes); break;
    case 4: repeat_element<4>(destination, count, bytes); break;
    case 8: repeat_element<8>(destination, count, bytes); break;
    case 16: repeat_element<16>(destination, count, bytes); break;
    case 24: repeat_element<24>(destination, count, bytes); break;
    case 48: repeat_element<48>(destination, count, bytes); break;
    case 88: repeat_element<88>(destination, count, bytes); break;
    default:
        for (int k = 0; k < count; ++k)
            std::memcpy(destination + static_cast<long long>(k) * element, bytes, static_cast<std::size_t>(element));
    }
}

// A scratch area for a field that is read and dropped: the routine's buffer
// when it fits, else a temporary block freed by the destructor.
class scratch_area {
public:
    explicit scratch_area(long long bytes)
    {
        if (bytes > scratch_bytes) {
            block_ = DS_alloc(static_cast<int>(bytes), 2, nullptr);
            std::memset(block_, 0, static_cast<std::size_t>(bytes));
        } else {
            std::memset(buffer_, 0, sizeof buffer_);
        }
    }
    ~scratch_area()
    {
        if (block_ != nullptr) DS_free(block_);
    }
    scratch_area(const scratch_area&) = delete;
    scratch_area& operator=(const scratch_area&) = delete;
    void* data() { return block_ != nullptr ? block_ : static_cast<void*>(buffer_); }
    bool in_buffer() const { return block_ == nullptr; }

private:
    alignas(8) unsigned char buffer_[scratch_bytes];
    void* block_ = nullptr;
};

// The node's variable count when the file's schema has no variable part
// and the current one has: the length of its last field's default block.
int variable_count_from_default(int type, const DS_type_descriptor* current)
{
    const DS_field_descriptor& last = current->fields[current->n_fields - 1];
    const void* block = DS__field_default_block(type, current->n_fields - 1);
    if (block == nullptr || last.size <= 0) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, block, 4);
    return static_cast<int>(bytes / static_cast<std::uint32_t>(last.size));
}

// The file field that stands for current field `f`: the same position
// first, then onward cyclically through the file's fields.
const DS_field_descriptor* file_field_for(const DS_type_descriptor* file, const DS_type_descriptor* current, int f)
{
    if (file->n_fields == 0) return nullptr;
    const int start = f < file->n_fields ? f : 0;
    for (int k = 0; k < file->n_fields; ++k) {
        const DS_field_descriptor* candidate = &file->fields[(start + k) % file->n_fields];
        if (DS__restored_field_link(candidate) == &current->fields[f]) return candidate;
    }
    return nullptr;
}

// Fills the fields of a kept node that the record did not give.
void fill_defaults(node* n, int type, const DS_type_descriptor* file, const DS_type_descriptor* current,
                   int variable_count, bool all_fields)
{
    const bool with_file_schema = DS__rcv_state().file_schema != nullptr;
    char* data = reinterpret_cast<char*>(n);
    for (int f = 0; f < current->n_fields; ++f) {
        const DS_field_descriptor& field = current->fields[f];
        // A field the record gave costs no more than its flag: most are.
        if (!all_fields && !with_file_schema && field.transmitted) continue;
        const char letter = field.type[0];
        const int count = elements_of(field.n_elements, variable_count);
        const void* block = with_file_schema ? DS__field_default_block(type, f) : nullptr;
        if (block != nullptr) {
            const long long room = static_cast<long long>(count) * element_bytes(letter);
            std::uint32_t bytes = 0;
            std::memcpy(&bytes, block, 4);
            const long long copied = static_cast<long long>(bytes) < room ? bytes : room;
            std::memcpy(data + field.offset, static_cast<const char*>(block) + 4, static_cast<std::size_t>(copied));
            continue;
        }
        bool read = true;
        if (all_fields)
            read = !(type == EXT_PE_DATA_nt && letter == 'f' && !field.transmitted);
        else if (!with_file_schema)
            read = field.transmitted;
        else {
            const DS_field_descriptor* from = file_field_for(file, current, f);
            read = from != nullptr && from->transmitted;
        }
        if (!read) fill_default(data + field.offset, count, letter);
    }
}

// Reads `count` elements of letter `letter` into `destination`.
template <channel_known Known>
void read_elements(void* destination, int count, char letter, bool complete_hvecs, bool pointer_logicals)
{
    char* out = static_cast<char*>(destination);
    // Element k of a letter whose elements take `bytes`: each letter names
    // its own size, so that no element asks the layout again.
    const auto element_at = [out](int k, int bytes) { return out + static_cast<long long>(k) * bytes; };
    for (int k = 0; k < count; ++k) {
        switch (letter) {
        case 'b': {
            box value{};
            rd_box<Known>(&value);
            check_finite(&value.x.low, 6);
            std::memcpy(element_at(k, element_bytes('b')), &value, sizeof value);
            break;
        }
        case 'c': rd_char<Known>(element_at(k, element_bytes('c'))); break;
        case 'd': {
            int value = 0;
            rd_int<Known>(&value);
            std::memcpy(element_at(k, element_bytes('d')), &value, 4);
            break;
        }
        case 'f': {
            double value = 0;
            rd_double<Known>(&value);
            check_finite(&value, 1);
            std::memcpy(element_at(k, element_bytes('f')), &value, 8);
            break;
        }
        case 'h': {
            double h[11];
            vector v{};
            rd_vector<Known>(&v);
            h[0] = v.x, h[1] = v.y, h[2] = v.z;
            if (complete_hvecs) {
                for (int i = 3; i < 7; ++i) rd_double<Known>(&h[i]);
                rd_vector<Known>(&v);
                h[7] = v.x, h[8] = v.y, h[9] = v.z;
                rd_double<Known>(&h[10]);
            } else {
                for (int i = 3; i < 11; ++i) h[i] = NULL_DOUBLE;
            }
            check_finite(h, 11);
            std::memcpy(element_at(k, element_bytes('h')), h, sizeof h);
            break;
        }
        case 'i': {
            interval value{};
            rd_interval<Known>(&value);
            check_finite(&value.low, 2);
            std::memcpy(element_at(k, element_bytes('i')), &value, sizeof value);
            break;
        }
        case 'l':
        case 'u': {
            unsigned char value = 0;
            if (letter == 'l')
                rd_logical<Known>(&value);
            else
                rd_byte<Known>(&value);
            *element_at(k, element_bytes('l')) = static_cast<char>(value);
            break;
        }
        case 'n': {
            short value = 0;
            rd_short<Known>(&value);
            std::memcpy(element_at(k, element_bytes('n')), &value, 2);
            break;
        }
        case 'p': {
            DS_xmt_index index = 0;
            rd_index<Known>(&index);
            if (pointer_logicals) {
                unsigned char permanent = 1;
                rd_logical<Known>(&permanent);
                if (permanent == 0) index = -index;
            }
            const std::intptr_t slot = index;
            std::memcpy(element_at(k, element_bytes('p')), &slot, sizeof slot);
            break;
        }
        case 'q': std::memset(element_at(k, element_bytes('q')), 0, element_bytes('q')); break;
        case 't': {
            int value = 0;
            if (DS__rcv_state().snapshot)
                rd_int<Known>(&value);
            else
                rd_index<Known>(&value);
            std::memcpy(element_at(k, element_bytes('t')), &value, 4);
            break;
        }
        case 'v': {
            vector value{};
            rd_vector<Known>(&value);
            check_finite(&value.x, 3);
            std::memcpy(element_at(k, element_bytes('v')), &value, sizeof value);
            break;
        }
        default: {
            const char name[2] = {letter, '\0'};
            ERR_report(module_name, file_label, "ip_generic", ERR_exception, DS_code_corrupt, "Unknown format $s",
                       name);
        }
        }
    }
}

// Reads `count` elements as read_elements does, for a receive that reads
// text when `text_channel`.
void read_elements_of(bool text_channel, void* destination, int count, char letter, bool complete_hvecs,
                      bool pointer_logicals)
{
    if (text_channel)
        read_elements<channel_known::text>(destination, count, letter, complete_hvecs, pointer_logicals);
    else
        read_elements<channel_known::no>(destination, count, letter, complete_hvecs, pointer_logicals);
}

// Reads `count` elements of a file field into the node where the current
// field holds `room` of them, and the rest into scratch memory.
void read_field_into(bool text_channel, char* destination, int count, int room, char current_letter,
                     char file_letter, bool complete_hvecs, bool pointer_logicals)
{
    const int kept = count < room ? count : room;
    if (kept > 0) {
        if (current_letter == file_letter)
            read_elements_of(text_channel, destination, kept, file_letter, complete_hvecs, pointer_logicals);
        else
            ip_translate(destination, kept, current_letter, file_letter);
    }
    if (count > kept) {
        scratch_area scratch(static_cast<long long>(count - kept) * element_bytes(file_letter));
        read_elements_of(text_channel, scratch.data(), count - kept, file_letter, complete_hvecs, pointer_logicals);
    }
}

// A value of the curve's dropped "tolerance" field other than the null
// double is kept on the curve for the conversions that follow.
void keep_curve_tolerance(node* n, const void* value)
{
    double tolerance = 0.0;
    std::memcpy(&tolerance, value, sizeof tolerance);
    if (tolerance == NULL_DOUBLE) return;
    void* block = DS_alloc(8, 2, nullptr);
    std::memcpy(block, &tolerance, sizeof tolerance);
    DS_attach_ephemeral(n, block, received_curve_tolerance_eph);
}

// Allocates the node of a kept record.
node* allocate(int type, int variable_count, int permanence, bool snapshot_node)
{
    node* n = nullptr;
    if (snapshot_node)
        n = DS_partition_rollback_mode() ? DS__alloc_permanent_node(type, variable_count, nullptr, false, 0)
                                         : DS__pm_alloc(type, variable_count, nullptr, 0);
    else
        n = DS_alloc_node(type, variable_count, permanence, nullptr);
    if (n == nullptr)
        ERR_report(module_name, file_label, "read_node", ERR_exception, DS_code_internal,
                   "no node of type $d could be made", type);
    return n;
}

// Reads the fields of the record into `n` (null for a dropped record).
void read_fields(node* n, int type, const DS_type_descriptor* file, const DS_type_descriptor* current,
                 int file_count, bool all_fields, bool complete_hvecs, bool pointer_logicals)
{
    const bool same_schema = DS__rcv_state().file_schema == nullptr;
    const bool text_channel = text();
    char* data = reinterpret_cast<char*>(n);
    const int node_variable = n != nullptr ? DS_variable_length(n) : 0;
    for (int f = 0; f < file->n_fields; ++f) {
        const DS_field_descriptor& field = file->fields[f];
        const char letter = field.type[0];
        if (!(field.transmitted || all_fields)) continue;
        if (all_fields && !field.transmitted && type == EXT_PE_DATA_nt && letter == 'f') continue;
        const int count = elements_of(field.n_elements, file_count);
        const DS_field_descriptor* target = nullptr;
        if (n != nullptr) target = same_schema ? &field : DS__restored_field_link(&field);
        if (target == nullptr) {
            scratch_area scratch(static_cast<long long>(count) * element_bytes(letter));
            read_elements_of(text_channel, scratch.data(), count, letter, complete_hvecs, pointer_logicals);
            if (n != nullptr && scratch.in_buffer() && letter == 'f' && std::strcmp(field.name, "tolerance") == 0 &&
                DS_type_in_class(type, CURVE_cl))
                keep_curve_tolerance(n, scratch.data());
            continue;
        }
        const int room = elements_of(target->n_elements, node_variable);
        read_field_into(text_channel, data + target->offset, count, room, target->type[0], letter,
                        complete_hvecs, pointer_logicals);
    }
}

// The entry size a received "LIST" takes from its list type: a real, an
// integer, a tag, or a pointer of this target (8 bytes, as the list module
// lays out pointer lists).
void set_list_entry_size(node* n)
{
    auto* list = reinterpret_cast<LIST_s*>(n);
    if (list->list_type == 1)
        list->size_of_entry = 8;
    else if (list->list_type == 2 || list->list_type == 3)
        list->size_of_entry = 4;
    else if (list->list_type == 4)
        list->size_of_entry = static_cast<int>(sizeof(void*));
}

// Reads the record's user field words and stores them in a kept node that
// carries a user field, when the caller receives user fields.
void read_user_field(node* n)
{
    const DS_rcv_state& rs = DS__rcv_state();
    if (rs.file_user_field_length <= 0) return;
    int words[max_user_field_words] = {};
    for (int w = 0; w < rs.file_user_field_length && w < max_user_field_words; ++w) DS__rcv_ip_int(&words[w]);
    if (n != nullptr && rs.receive_user_fields && DS_node_has_user_field(n)) DS_set_user_field(n, words);
}

}  // namespace

// ---------------------------------------------------------------------------
// Items

void DS__rcv_ip_chars(char* buffer, int capacity, int count)
{
    if (text())
        DS__ip_chars_txt(buffer, capacity, count);
    else if (applio())
        DS__ip_chars_applio(buffer, capacity, count);
    else
        DS__ip_chars_bin(buffer, capacity, count, convert());
}

void DS__rcv_ip_short(short* out) { rd_short(out); }

void DS__rcv_ip_int(int* out) { rd_int(out); }

void DS__rcv_ip_index(DS_xmt_index* out) { rd_index(out); }

// ---------------------------------------------------------------------------
// Fields

void ip_translate(void* destination, int count, char current_letter, char file_letter)
{
    char* out = static_cast<char*>(destination);
    const char file_name[2] = {file_letter, '\0'};
    const char current_name[2] = {current_letter, '\0'};
    const auto overflow = [](const char* format, int value) {
        ERR_report(module_name, file_label, "ip_translate", ERR_exception, DS_code_field_overflow, format, value);
    };
    const auto unknown_file_letter = [&] {
        ERR_report(module_name, file_label, "ip_translate", ERR_exception, DS_code_corrupt,
                   "Unknown savfmt format %s", file_name);
    };
    if (current_letter != 'd' && current_letter != 'n' && current_letter != 't' && current_letter != 'u')
        ERR_report(module_name, file_label, "ip_translate", ERR_exception, DS_code_corrupt,
                   "Unknown curfmt format %s", current_name);
    for (int k = 0; k < count; ++k) {
        int value = 0;
        switch (file_letter) {
        case 'n': {
            short s = 0;
            DS__rcv_ip_short(&s);
            value = s;
            break;
        }
        case 'u': {
            unsigned char b = 0;
            rd_byte(&b);
            value = b;
            break;
        }
        case 'd': DS__rcv_ip_int(&value); break;
        default: unknown_file_letter();
        }
        switch (current_letter) {
        case 'd':
        case 't': {
            if ((current_letter == 'd' && file_letter == 'd') || (current_letter == 't' && file_letter != 'd'))
                unknown_file_letter();
            std::memcpy(out + 4LL * k, &value, 4);
            break;
        }
        case 'n': {
            if (file_letter == 'n') unknown_file_letter();
            if (value < -32768 || value > 32767) overflow("int %d -> short", value);
            const short s = static_cast<short>(value);
            std::memcpy(out + 2LL * k, &s, 2);
            break;
        }
        case 'u': {
            if (file_letter == 'u') unknown_file_letter();
            if (value < 0 || value > 255) overflow(file_letter == 'n' ? "short %d -> byte" : "int %d -> byte", value);
            out[k] = static_cast<char>(static_cast<unsigned char>(value));
            break;
        }
        }
    }
}

// ---------------------------------------------------------------------------
// Records

node* read_node(DS_xmt_index* index, int type, int permanence, bool all_fields, bool complete_hvecs,
                bool pointer_logicals)
{
    const DS_rcv_state& rs = DS__rcv_state();
    const DS_type_descriptor* file = file_descriptor(type);
    const DS_type_descriptor* current = DS_type_descriptor_of(type);
    if (file == nullptr)
        report_corrupt("read_node", " Map for node type $d not found in transmit schema", type);
    const bool keep = current != nullptr;

    int file_count = 0;
    int variable_count = 0;
    if (has_variable_part(file)) {
        DS__rcv_ip_int(&file_count);
        const long long file_bytes = static_cast<long long>(file_count) * file->element_size;
        const long long node_bytes = keep ? DS__data_size(type, has_variable_part(current) ? file_count : 0) : 0;
        if (file_count < 0 || file_bytes > DS_rcv_max_node_bytes || node_bytes > DS_rcv_max_node_bytes)
            ERR_report(module_name, file_label, "read_node", ERR_exception, DS_code_corrupt,
                       "variable count $d of node type $d out of range", file_count, type);
        variable_count = keep && has_variable_part(current) ? file_count : 0;
    } else if (keep && has_variable_part(current)) {
        variable_count = variable_count_from_default(type, current);
    }
    if (keep) {
        const long long bytes = DS__data_size(type, variable_count) + DS_header_size;
        DS__rcv_take_budget(file_count, bytes, type);
    } else if (file_count > 0) {
        DS__rcv_take_budget(file_count, 0, type);
    }

    const bool snapshot_node = rs.snapshot && permanence == DS_permanent;
    node* n = keep ? allocate(type, variable_count, permanence, snapshot_node) : nullptr;
    ERR_handler_scope handler;
    try {
        if (n != nullptr && type == ATTRIB_DEF_nt && DS_variable_length(n) != file_count && current->n_fields > 0) {
            DS_log_if_old(n);
            const DS_field_descriptor& last = current->fields[current->n_fields - 1];
            std::memset(reinterpret_cast<char*>(n) + last.offset, 0,
                        static_cast<std::size_t>(DS_variable_length(n)) * current->element_size);
        }
        if (rs.snapshot && permanence == DS_permanent) {
            int file_tag = 0;
            DS__rcv_ip_int(&file_tag);
            char typed = 'N';
            if (n != nullptr) {
                DS__header_of(n)->node_tag = file_tag;
                if (DS__register_tag(n, 0) == nullptr) {
                    DS__header_of(n)->node_tag = 0;
                    report_corrupt("read_node", "tag $d of the file refused", file_tag);
                }
            }
            rd_char(&typed);
            if (n != nullptr) DS_set_type_flag(n, typed == 'T');
        }
        DS__rcv_ip_index(index);
        read_fields(n, type, file, current, file_count, all_fields, complete_hvecs, pointer_logicals);
        if (n != nullptr) {
            if (type == LIST_nt) set_list_entry_size(n);
            fill_defaults(n, type, file, current, variable_count, all_fields);
            if (type == CHART_nt) {
                auto* chart = reinterpret_cast<CHART_s*>(n);
                chart->extended_chart_count = chart->chart_count;
            }
        }
        read_user_field(n);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (n != nullptr) DS_free(n);
        ERR_report(module_name, file_label, "read_node", ERR_resignal, failure.record.code, "");
    }
    return n;
}

int DS__rcv_linked_slots(const node* n)
{
    const int variable_count = DS_variable_length(n);
    if (DS_node_type(n) != POINTER_LIS_BLOCK_nt) return variable_count;
    std::int32_t entries = 0;
    std::memcpy(&entries, n, 4);
    return std::clamp(entries, 0, variable_count);
}

void convert_indices_to_tags(node* n, DS_index_table* table)
{
    const int type = DS_node_type(n);
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr) return;
    char* data = reinterpret_cast<char*>(n);
    const int variable_count = DS_variable_length(n);
    const int in_use = DS__rcv_linked_slots(n);
    for (int f = 0; f < d->n_fields; ++f) {
        const DS_field_descriptor& field = d->fields[f];
        if (!field.is_pointer) continue;
        const int count = elements_of(field.n_elements, variable_count);
        for (int k = 0; k < count; ++k) {
            char* slot = data + field.offset + static_cast<long long>(k) * sizeof(std::intptr_t);
            if (field.n_elements == 1 && k >= in_use) {
                std::memset(slot, 0, sizeof(std::intptr_t));
                continue;
            }
            std::intptr_t value = 0;
            std::memcpy(&value, slot, sizeof value);
            if (value == 0) continue;
            const long long magnitude = value < 0 ? -static_cast<long long>(value) : value;
            if (magnitude >= DS_xmt_index_limit)
                ERR_report(module_name, file_label, "convert_indices_to_tags", ERR_exception, DS_code_corrupt,
                           "corrupt pointer-index $d encountered", static_cast<int>(value));
            const int index = static_cast<int>(magnitude);
            int tag = DS__tag_of_index(index, table);
            if (tag == 0) {
                tag = DS__reserve_tag(value > 0);
                DS__set_tag_of_index(index, tag, table);
            }
            const std::intptr_t stored = tag;
            std::memcpy(slot, &stored, sizeof stored);
        }
    }
}
