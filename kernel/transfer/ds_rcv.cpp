// The node-stream receive: a transmit body read into new nodes.
//
// A receive opens the input channel of its format, reads and checks the
// preamble (marker, comment, schema key, user-field length), reads every
// node record into a new node (ds_rcv_node.cpp) entering its tag under the
// record's index, then resolves the indices held in pointer and tag fields
// in a second pass, repairs the topology and attribute pointers that pass
// had to drop, and hands back the node of the first index.
// Invariants:
//  - there is one receive at a time; all of its state is `state`;
//  - every node made by the receive is entered in the index table before
//    anything else can fail (a record that fails frees its own node), so
//    `DS__rcv_abort`, walking the indices of this receive, frees every node
//    of a failed receive and nothing of an earlier one;
//  - counts, lengths, indices and node types from the file are bounded
//    before they size or index anything: a damaged file is a corrupt-file
//    failure, never a read or write outside what was allocated;
//  - after the second pass every pointer of a received node is null or
//    names a live node of a type its field admits;
//  - a received partition mark holds a delta key only when this receive
//    wrote that delta (partition and deltas streams), so a failed receive
//    deletes no delta it did not make.
// States:
//   idle --DS_receive_start (stream open, preamble read)--> started
//   started --DS_receive_continue--> continued (root returned, stream open)
//   started/continued --DS_receive_end--> idle
//   started/continued --DS_receive_abandon, DS__rcv_abort, DS__rcv_stop--> idle
// A failure inside the start or the continue runs `DS__rcv_abort` at once,
// so they return null in the idle state; `DS_receive_header` goes from idle
// to idle.
#include "kernel/transfer/ds.h"

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/model/gmf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The record numbers of this receive's nodes by tag, for the reports that
// name records: made again whenever records were entered since (a report
// per mended node would otherwise scan every record, a file of many such
// nodes taking time in the square of its size). Emptied by each receive's
// start.
struct record_numbers_by_tag {
    std::unordered_map<int, int> index_of;
    std::size_t records = 0;
} record_numbers;


constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_RCV";
constexpr int max_user_field_words = 16;
// The longest comment accepted: a comment is a line of text for people;
// a length beyond a stream buffer is damage, not a comment.
constexpr int max_comment_length = DS_stream_buffer_bytes;

DS_rcv_state state;
long long rcv_bytes_left();
char* pending_comment = nullptr;  // the comment block while the preamble is read
ROOT_TAG_TABLE_s* set_aside_tags = nullptr;  // the session's tag table during a snapshot receive

[[noreturn]] void report_corrupt(const char* routine, const char* message, int value)
{
    ERR_report(module_name, file_label, routine, ERR_exception, DS_code_corrupt, message, value);
    throw;  // not reached: class 8 unwinds
}

bool channel_closed()
{
    switch (state.format) {
    case DS_xmt_format_text: return DS__close_rcv_txt();
    case DS_xmt_format_applio: return DS__close_rcv_applio();
    default: return DS__close_rcv_bin();
    }
}

void open_channel(const char* key, int key_length, int xmt_type)
{
    switch (state.format) {
    case DS_xmt_format_text: DS__open_rcv_txt(key, key_length, xmt_type); break;
    case DS_xmt_format_applio: DS__open_rcv_applio(key, key_length); break;
    default: DS__open_rcv_bin(key, key_length, xmt_type);
    }
}

// Whether zero filling follows the read position of a binary stream.
bool zero_filled() { return state.format == DS_xmt_format_binary && DS__rcv_zero_run(); }

void free_pending_comment()
{
    if (pending_comment != nullptr) DS_free(pending_comment);
    pending_comment = nullptr;
}

// Sets `DS_state` from the report code of the last error; true when the
// code is one the receive does not know, which the caller passes on once
// it has cleaned up.
bool report_error(bool zero_filled_flag)
{
    ERR_record last;
    ERR_last_error(&last);
    int mapped = DS_state_internal;
    bool known = true;
    switch (last.code) {
    case DS_code_internal: mapped = zero_filled_flag ? DS_state_zero_filled : DS_state_internal; break;
    case DS_code_applio: mapped = DS_state_applio_failed; break;
    case DS_code_read_error: mapped = DS_state_read_error; break;
    case DS_code_corrupt: mapped = zero_filled_flag ? DS_state_zero_filled : DS_state_corrupt; break;
    case DS_code_user_field: mapped = zero_filled_flag ? DS_state_zero_filled : DS_state_user_field; break;
    case DS_code_refused: mapped = DS_state_refused; break;
    case DS_code_bad_name: mapped = DS_state_bad_name; break;
    case DS_code_not_found: mapped = DS_state_not_found; break;
    case DS_code_open_failed: mapped = DS_state_open_failed; break;
    case DS_code_close_failed: mapped = DS_state_close_failed; break;
    case DS_code_wrong_format: mapped = DS_state_wrong_format; break;
    case DS_code_wrong_version: mapped = zero_filled_flag ? DS_state_zero_filled : DS_state_wrong_version; break;
    case DS_code_sch_read: mapped = DS_state_sch_read; break;
    case DS_code_sch_open: mapped = DS_state_sch_open; break;
    case DS_code_sch_close: mapped = DS_state_sch_close; break;
    case DS_code_sch_corrupt: mapped = DS_state_sch_corrupt; break;
    case DS_code_field_overflow: mapped = DS_state_field_overflow; break;
    default: known = false;
    }
    DS__set_state(mapped);
    return !known;
}

void pass_on(const char* routine)
{
    ERR_record last;
    ERR_last_error(&last);
    ERR_report(module_name, file_label, routine, ERR_resignal, last.code, "");
}

// ---------------------------------------------------------------------------
// The preamble

char read_marker()
{
    char marker = 0;
    if (state.format == DS_xmt_format_text) {
        DS__ip_char_txt(&marker);
    } else if (state.format == DS_xmt_format_applio) {
        DS__ip_chars_applio(&marker, 1, 1);
    } else {
        unsigned char byte = 0;
        DS__ip_byte_bin(&byte);
        marker = static_cast<char>(byte);
    }
    return marker;
}

void refuse_format(const char* message)
{
    ERR_report(module_name, file_label, "rcv_header", ERR_exception, DS_code_wrong_format, message);
}

// Reads the comment length of a 'P' body after its marker, with the
// file's machine descriptor.
int read_neutral_comment_length()
{
    char s = 0;
    DS__ip_char_bin(&s, false);
    if (s != 'S') report_corrupt("rcv_header", "corrupt file (bad Binary/Text marker)", 0);
    unsigned char high = 0, low = 0;
    DS__ip_byte_bin(&high);
    DS__ip_byte_bin(&low);
    const int version = high << 8 | low;
    DS_mach_descriptor file_machine = DS_mach_neutral;
    if (version == 1) {
        DS__ip_byte_bin(&file_machine.byte_order);
        DS__ip_byte_bin(&file_machine.double_representation);
        DS__ip_byte_bin(&file_machine.character_set);
    } else if (version != 0) {
        report_corrupt("rcv_header", "corrupt file (machine descriptor version $d)", version);
    }
    state.convert = DS_mach_set_descriptors(file_machine, DS_mach_this_machine);
    short length = 0;
    DS__ip_short_bin(&length, state.convert);
    return length;
}

// Reads the comment length of a 'B' body; a length held only in the most
// significant byte tells a file of the other byte order.
int read_binary_comment_length()
{
    int length = 0;
    DS__ip_int_bin(&length, false);
    const auto bits = static_cast<std::uint32_t>(length);
    if ((bits & 0x00FFFFFFu) == 0 && (bits >> 24) != 0) {
        length = static_cast<int>(bits >> 24);
        DS_mach_descriptor writer = DS_mach_this_machine;
        writer.byte_order = writer.byte_order == DS_mach_little_endian ? DS_mach_big_endian : DS_mach_little_endian;
        state.convert = DS_mach_set_descriptors(writer, DS_mach_this_machine);
        ERR_report(module_name, file_label, "rcv_header", ERR_warning, 0,
                   "changing B to GV binary: assuming %s-endian machine",
                   writer.byte_order == DS_mach_little_endian ? "little" : "big");
    }
    return length;
}

// Reads and checks the preamble; returns the comment as a new temporary
// block.
char* rcv_header(bool check_user_fields)
{
    state.convert = false;
    DS_mach_set_descriptors(DS_mach_this_machine, DS_mach_this_machine);
    const char marker = read_marker();
    int comment_length = 0;
    switch (marker) {
    case 'T':
        if (state.format != DS_xmt_format_text) refuse_format("text format not expected");
        DS__ip_int_txt(&comment_length);
        break;
    case 'B':
        if (state.format != DS_xmt_format_binary) refuse_format("binary format not expected");
        comment_length = read_binary_comment_length();
        break;
    case 'P':
        if (state.format != DS_xmt_format_binary) refuse_format("binary format not expected");
        comment_length = read_neutral_comment_length();
        break;
    case 'A': {
        if (state.format != DS_xmt_format_applio) refuse_format("applio format not expected");
        short length = 0;
        DS__ip_shorts_applio(&length, 1, 1);
        comment_length = length;
        break;
    }
    default:
        report_corrupt("rcv_header", "corrupt file (no Binary/Text marker)", 0);
    }
    if (comment_length < 0 || comment_length > max_comment_length)
        report_corrupt("rcv_header", "invalid comment length $d", comment_length);
    pending_comment = static_cast<char*>(DS_alloc(comment_length + 1, 2, nullptr));
    DS__rcv_ip_chars(pending_comment, comment_length, comment_length);
    pending_comment[comment_length] = '\0';

    int key_length = 0;
    DS__rcv_ip_int(&key_length);
    if (key_length < 0 || key_length >= static_cast<int>(sizeof state.schema_key))
        report_corrupt("rcv_header", "invalid Schema version length $d", key_length);
    DS__rcv_ip_chars(state.schema_key, key_length, key_length);
    state.schema_key[key_length] = '\0';
    int version = 0, schema = 0;
    if (!DS_parse_schema_key(state.schema_key, &version, &schema))
        ERR_report(module_name, file_label, "rcv_header", ERR_exception, DS_code_corrupt, "invalid Schema version $s",
                   state.schema_key);
    if (state.snapshot && version / 100000 != DS_modeller_version() / 100000) {
        char current[32];
        DS_schema_key(current, sizeof current);
        ERR_report(module_name, file_label, "rcv_header", ERR_exception, DS_code_wrong_version,
                   "Can't receive snapshot from different modeller version.\nWas made under modeller version $d "
                   "(Schema archive $s),\ncurrent version is $d (Schema archive $s).",
                   version, state.schema_key, DS_modeller_version(), current);
    }
    state.file_schema = DS__schema_of_key(state.schema_key);

    int user_field_length = 0;
    DS__rcv_ip_int(&user_field_length);
    if (check_user_fields && user_field_length > 0 && user_field_length > DS_user_field_length())
        ERR_report(module_name, file_label, "rcv_header", ERR_exception, DS_code_user_field,
                   "Inconsistent user field length: transmit file: $d, current $d \n", user_field_length,
                   DS_user_field_length());
    // Every record carries this many words, read into a buffer of 16.
    if (user_field_length < 0 || user_field_length > max_user_field_words)
        report_corrupt("rcv_header", "invalid user field length $d", user_field_length);
    state.file_user_field_length = user_field_length;
    char* comment = pending_comment;
    pending_comment = nullptr;
    return comment;
}

// ---------------------------------------------------------------------------
// Records and the second pass

node* node_of_index(DS_xmt_index index)
{
    const int tag = DS__tag_of_index(index, state.index_table);
    return tag != 0 ? DS_node_of_tag(tag) : nullptr;
}

// The indices of this receive's records (from the first index on), in
// ascending order.
std::span<const int> received_indices()
{
    const std::span<const int> all = DS__entered_indices(state.index_table);
    const auto first = std::lower_bound(all.begin(), all.end(), state.first_index);
    return all.subspan(static_cast<std::size_t>(first - all.begin()));
}

// The nodes of this receive's records by index, for the second pass, which
// looks up a node for every pointer it resolves: one load instead of the
// index table and the tag table. Held only while the indices lie no sparser
// than `dense_index_spread` to a record (so a lone record of a huge index
// costs nothing here), and only from the end of the reading to the end of
// the second pass, when no node of the receive is freed or replaced. A slot
// left null falls back on the tables.
constexpr std::size_t dense_index_spread = 4;
struct nodes_by_index {
    std::vector<node*> nodes;
    // Beside the nodes, so that a pointer's target is typed without a visit
    // once it is known: -1 until the node is first asked for (the filling
    // reads only the tag table, and the second pass reads each node's header
    // when it first meets the node, in index order, which a pointer's target
    // of a nearby index shares).
    std::vector<short> types;
    int first = 0;

    void fill(std::span<const int> indices)
    {
        nodes.clear();
        types.clear();
        if (indices.empty()) return;
        const auto range = static_cast<std::size_t>(indices.back() - indices.front()) + 1;
        if (range > dense_index_spread * indices.size() + 1024) return;
        first = indices.front();
        nodes.assign(range, nullptr);
        types.assign(range, -1);
        for (const int i : indices) {
            const int tag = DS__tag_of_index(i, state.index_table);
            if (tag != 0) nodes[static_cast<std::size_t>(i - first)] = DS__node_of_tag_raw(tag);
        }
    }
    // The node of an index and its type (0 with no node).
    std::pair<node*, int> at(int index)
    {
        const auto slot = static_cast<std::size_t>(index) - static_cast<std::size_t>(first);
        if (index >= first && slot < nodes.size() && nodes[slot] != nullptr) {
            if (types[slot] < 0) {
                // A deleted node's tag names no node, as node_of_index finds.
                if (DS_header_kind(*DS__header_of(nodes[slot])) == DS_kind_deleted) {
                    nodes[slot] = nullptr;
                    return {nullptr, 0};
                }
                types[slot] = static_cast<short>(DS_node_type(nodes[slot]));
            }
            return {nodes[slot], types[slot]};
        }
        node* n = node_of_index(index);
        return {n, n != nullptr ? DS_node_type(n) : 0};
    }
    void release()
    {
        std::vector<node*>().swap(nodes);
        std::vector<short>().swap(types);
    }
};
nodes_by_index received_nodes;

// The highest node-type code of the schema the records follow.
int last_type_code()
{
    return state.file_schema != nullptr ? state.file_schema->slot_count - 1 : DS_type_table_size - 1;
}

// Whether the current schema makes nodes of `type` that a stream of this
// receive may carry: a workspace block is no node, and a part, partition or
// deltas stream never carries a type that is not transmitted (such nodes
// would take no tag and could not be found again).
bool receivable(int type)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(type);
    if (d == nullptr) return true;  // dropped by the record reader
    if (type == WORKSPACE_nt) return false;
    return state.snapshot || d->transmittable;
}

// Reads one record; false after the trailer.
bool rcv_node(DS_rcv_node_check check, bool* stop)
{
    short type = 0;
    DS__rcv_ip_short(&type);
    if (type == NULLP_nt) {
        DS_xmt_index index = 0;
        DS__rcv_ip_index(&index);
        if (index != 0)
            report_corrupt("rcv_node", "malformed file trailer: index value is $d instead of zero", index);
        if (state.format != DS_xmt_format_applio) {
            const bool at_end = state.format == DS_xmt_format_text ? DS__rcv_txt_at_end() : DS__rcv_bin_at_end();
            if (!at_end) report_corrupt("rcv_node", "file contains more data than expected", 0);
        }
        return false;
    }
    if (type < 1 || type > last_type_code() || !receivable(type))
        report_corrupt("rcv_node", "received node type $d not in range", type);
    DS_xmt_index index = 0;
    node* n = read_node(&index, type, DS_permanent, state.snapshot, state.snapshot, false);
    if (n == nullptr) return true;
    if (index <= 0) {
        DS_free(n);
        report_corrupt("rcv_node", "non-positive index: %d", index);
    }
    DS_set_type_flag(n, true);
    if (!DS__set_tag_of_index(index, DS_tag_of_node(n), state.index_table)) {
        ERR_report(module_name, file_label, "rcv_node", ERR_warning, DS_code_corrupt,
                   "Duplicate index $d used by $node and $node", index, static_cast<void*>(n),
                   static_cast<void*>(node_of_index(index)));
        DS_free(n);
        report_corrupt("rcv_node", "Duplicate index $d", index);
    }
    if (check != nullptr && check(n) == DS_rcv_stop) *stop = true;
    if (type == PMARK_nt) {
        // The file's key names a delta of the writing session: only a key
        // this receive writes may ever be deleted, so the mark forgets it,
        // and a delta is read only where the stream kind carries one.
        auto* pmark = reinterpret_cast<PMARK_s*>(n);
        const bool has_delta = pmark->delta_key != 0;
        pmark->delta_key = 0;
        if (has_delta && state.carries_deltas) read_delta(n, state.index_table);
    }
    return true;
}

// The type a pointer's target counts as when its field's type is checked.
int checked_type(int type)
{
    if (type == OBSOLETE_CPC_nt) return CPC_nt;
    if (type == OBSOLETE_CPS_nt) return CPS_nt;
    return type;
}

int elements_of(int n_elements, int variable_count)
{
    return n_elements == 0 ? 1 : n_elements == 1 ? variable_count : n_elements;
}

// Resolves the indices held in the pointer and tag fields of a received
// node.
void rcv_pass2(node* n, DS_xmt_index own_index)
{
    const DS_type_descriptor* d = DS_type_descriptor_of(DS_node_type(n));
    if (d == nullptr) return;
    char* data = reinterpret_cast<char*>(n);
    const int variable_count = DS_variable_length(n);
    const int in_use = DS__rcv_linked_slots(n);
    for (int f = 0; f < d->n_fields; ++f) {
        const DS_field_descriptor& field = d->fields[f];
        const char letter = field.type[0];
        if (letter != 'p' && !(letter == 't' && !state.snapshot)) continue;
        const int count = elements_of(field.n_elements, variable_count);
        for (int k = 0; k < count; ++k) {
            if (field.n_elements == 1 && k >= in_use && letter == 'p') {
                std::memset(data + field.offset + static_cast<long long>(k) * sizeof(node*), 0, sizeof(node*));
                continue;
            }
            if (letter == 't') {
                char* slot = data + field.offset + 4LL * k;
                int index = 0;
                std::memcpy(&index, slot, 4);
                if (index == 0) continue;
                if (index < 0 || index >= DS_xmt_index_limit)
                    report_corrupt("rcv_pass2", "corrupt pointer-index $d encountered", index);
                const int tag = DS__tag_of_index(index, state.index_table);
                std::memcpy(slot, &tag, 4);
                continue;
            }
            char* slot = data + field.offset + static_cast<long long>(k) * sizeof(node*);
            std::intptr_t held = 0;
            std::memcpy(&held, slot, sizeof held);
            if (held == 0) continue;
            if (held < 0 || held >= DS_xmt_index_limit)
                report_corrupt("rcv_pass2", "corrupt pointer-index $d encountered",
                               static_cast<int>(held < 0 ? -1 : DS_xmt_index_limit));
            const int index = static_cast<int>(held);
            auto [target, target_type] = received_nodes.at(index);
            // A root list is made for the transmission alone and freed once
            // its parts are taken: a node of the file that names it would
            // be left pointing at freed memory.
            if (index == state.first_index && target_type == POINTER_LIS_BLOCK_nt)
                report_corrupt("rcv_pass2", "the root list is named by node index $d", own_index);
            if (target != nullptr && !DS_type_in_class(checked_type(target_type), field.target)) {
                ERR_report(module_name, file_label, "rcv_pass2", ERR_warning, DS_code_corrupt,
                           "Node index $d: $=node: field $s (no. $d): points to index $d: resolves to illegal $node",
                           own_index, static_cast<void*>(n), field.name, k, index, static_cast<void*>(target));
                target = nullptr;
                std::memcpy(slot, &target, sizeof target);
                DS__register_ptr_fix(n, field.name);
                continue;
            }
            std::memcpy(slot, &target, sizeof target);
        }
    }
}

void repair_pointers()
{
    if (DS__ptr_fix_count() <= 0) return;
    DS__group_other_fixes();
    for (const int i : received_indices()) {
        if (DS__ptr_fix_count() <= 0) break;
        if (node* n = node_of_index(i)) DS__rcv_ptr_fix_process(n);
    }
    if (DS__ptr_fix_count() > 0) DS__rcv_ptr_fix_resolve_slow();
}

void restore_set_aside_tags()
{
    if (set_aside_tags == nullptr) return;
    DS__set_tag_table(set_aside_tags);
    set_aside_tags = nullptr;
}

}  // namespace

// Whether a receive in the applio format must be refused, no applio
// being registered; the state then says so.
static bool applio_unavailable(int xmt_format)
{
    if (xmt_format == DS_xmt_format_applio && !DS_applio_registered()) {
        DS__set_state(DS_state_no_applio);
        return true;
    }
    return false;
}

// Abandons a receive that was started and not completed.
static void end_unfinished_receive(const char* routine)
{
    if (state.in_progress) {
        ERR_report(module_name, file_label, routine, ERR_mild_interface, 0, "previous receive was not completed");
        DS__rcv_abort();
    }
}

static bool format_supported(int xmt_format)
{
    return xmt_format == DS_xmt_format_text || xmt_format == DS_xmt_format_binary ||
           xmt_format == DS_xmt_format_neutral || xmt_format == DS_xmt_format_applio;
}

// ---------------------------------------------------------------------------
// Entry points

const DS_rcv_state& DS__rcv_state() { return state; }

bool DS__rcv_in_progress() { return state.in_progress; }

char* DS_receive_start(const char* key, int key_length, int xmt_type, int xmt_format, bool receive_user_fields)
{
    if (applio_unavailable(xmt_format)) return nullptr;
    bool pass = false;
    {
        ERR_handler_scope handler;
        try {
            end_unfinished_receive("DS_receive_start");
            state = DS_rcv_state{};
            record_numbers = {};
            state.first_index = 1;
            state.index_table = DS__new_index_table();
            state.format = xmt_format == DS_xmt_format_neutral ? DS_xmt_format_binary : xmt_format;
            state.receive_user_fields = receive_user_fields;
            state.snapshot = xmt_type == DS_xmt_type_snapshot;
            state.carries_deltas = xmt_type == DS_xmt_type_partition || xmt_type == DS_xmt_type_deltas;
            if (!format_supported(xmt_format)) {
                ERR_report(module_name, file_label, "DS_receive_start", ERR_mild_interface, 0,
                           "xmt_format $d not supported", xmt_format);
                DS__free_index_table(state.index_table, false);
                state.index_table = nullptr;
                return nullptr;
            }
            open_channel(key, key_length, xmt_type);
            state.in_progress = true;
            DS__set_receive_in_progress(true);
            DS_mach_set_receiving(true);
            state.file_bytes = rcv_bytes_left();
            return rcv_header(receive_user_fields);
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) throw;
            const bool zero = zero_filled();
            free_pending_comment();
            if (state.in_progress) {
                DS__rcv_abort();
            } else if (state.index_table != nullptr) {
                DS__free_index_table(state.index_table, false);
                state.index_table = nullptr;
            }
            pass = report_error(zero);
        }
    }
    if (pass) pass_on("DS_receive_start");
    return nullptr;
}

node* DS_receive_continue(DS_rcv_node_check check, DS_rcv_node_done done, node* tag_list)
{
    bool pass = false;
    {
        ERR_handler_scope handler;
        try {
            if (!state.in_progress)
                ERR_report(module_name, file_label, "DS_receive_continue", ERR_exception, DS_code_internal,
                           "no receive in progress");
            if (tag_list != nullptr)
                state.first_index = DS__load_index_table(state.index_table, tag_list) + 1;
            if (state.snapshot) {
                set_aside_tags = DS__tag_table();
                if (DS__init_tags() == nullptr)
                    ERR_report(module_name, file_label, "DS_receive_continue", ERR_exception, DS_code_internal,
                               "no tag table for the snapshot");
            }
            bool stop = false;
            while (!stop && rcv_node(check, &stop)) {
            }
            const int highest = DS__highest_index(state.index_table);
            if (highest <= 0) report_corrupt("DS_receive_continue", "No nodes in receive file", 0);
            if (stop) {
                DS__set_state(DS_state_refused);
                restore_set_aside_tags();
                DS__rcv_abort();
                return nullptr;
            }
            DS__reset_ptr_fixes();
            received_nodes.fill(received_indices());
            for (const int i : received_indices()) {
                node* n = received_nodes.at(i).first;
                if (n == nullptr) continue;
                rcv_pass2(n, i);
                if (done != nullptr) done(n);
            }
            received_nodes.release();
            repair_pointers();
            node* root = node_of_index(state.first_index);
            if (state.snapshot && set_aside_tags != nullptr) {
                ROOT_TAG_TABLE_s* received_tags = DS__tag_table();
                restore_set_aside_tags();
                if (root != nullptr && DS_node_type(root) == UNIVERSE_nt) {
                    auto* universe = reinterpret_cast<UNIVERSE_s*>(root);
                    DS_log_if_old(root);
                    universe->root_tag_table = received_tags;
                }
            }
            return root;
        } catch (const ERR_unwind& failure) {
            received_nodes.release();
            // The session's own tag table comes back whatever unwinds.
            restore_set_aside_tags();
            if (!handler.catches(failure)) throw;
            const bool zero = zero_filled();
            pass = report_error(zero);
            DS__rcv_abort();
        }
    }
    if (pass) pass_on("DS_receive_continue");
    return nullptr;
}

node* DS_receive_end(bool want_tag_list)
{
    if (!state.in_progress) return nullptr;
    channel_closed();
    DS__close_sch_archive(1);
    node* tag_list = want_tag_list ? DS__convert_index_to_tag_table(state.index_table) : nullptr;
    DS__free_index_table(state.index_table, false);
    state.index_table = nullptr;
    state.in_progress = false;
    DS__set_receive_in_progress(false);
    DS_mach_set_receiving(false);
    return tag_list;
}

namespace {
// The bytes of the receive's file not yet read; -1 when unknown.
long long rcv_bytes_left()
{
    switch (state.format) {
    case DS_xmt_format_text: return DS__rcv_txt_bytes_left();
    case DS_xmt_format_applio: return -1;
    default: return DS__rcv_bin_bytes_left();
    }
}
}  // namespace

void DS__rcv_take_budget(long long elements, long long bytes, int type)
{
    const long long left = rcv_bytes_left();
    if (left < 0 || state.file_bytes < 0) return;
    if (elements > left)
        report_corrupt("read_node", "variable count of node type $d longer than the rest of the file", type);
    const long long read = state.file_bytes - left + elements;
    if (state.node_bytes + bytes > read * DS_rcv_budget_per_file_byte + DS_rcv_budget_floor)
        report_corrupt("read_node", "nodes of node type $d need more memory than the file can hold", type);
    state.node_bytes += bytes;
}

std::vector<int> DS__rcv_received_tags()
{
    std::vector<int> tags;
    if (!state.in_progress || state.index_table == nullptr) return tags;
    for (const int i : received_indices())
        if (const int tag = DS__tag_of_index(i, state.index_table); tag != 0) tags.push_back(tag);
    return tags;
}


int DS__rcv_index_of_node(const node* n)
{
    if (!state.in_progress || state.index_table == nullptr || n == nullptr) return 0;
    const int tag = DS_tag_of_node(n);
    if (tag == 0) return 0;
    const std::span<const int> indices = received_indices();
    if (record_numbers.records != indices.size()) {
        record_numbers.index_of.clear();
        for (const int i : indices)
            if (const int t = DS__tag_of_index(i, state.index_table); t != 0) record_numbers.index_of.emplace(t, i);
        record_numbers.records = indices.size();
    }
    const auto found = record_numbers.index_of.find(tag);
    // A record whose node was replaced since names another tag now.
    if (found == record_numbers.index_of.end() || DS__tag_of_index(found->second, state.index_table) != tag) return 0;
    return found->second;
}

void DS_receive_abandon()
{
    if (state.in_progress) DS__rcv_abort();
}

bool DS__rcv_stop()
{
    if (!state.in_progress) return true;
    const bool abandoned = ERR_protect([] { return DS__rcv_abort(); }, [](const ERR_record&) { return false; });
    if (state.in_progress || state.index_table != nullptr) {
        ERR_protect([] { return channel_closed(); }, [](const ERR_record&) { return false; });
        state = DS_rcv_state{};
        DS__reset_ptr_fixes();
        DS__set_receive_in_progress(false);
        DS_mach_set_receiving(false);
    }
    return abandoned;
}

bool DS_receive_schema(int* version, int* minor)
{
    *version = 0;
    *minor = 0;
    DS_parse_schema_key(state.schema_key, version, minor);
    char current[32];
    DS_schema_key(current, sizeof current);
    return DS_same_schema(state.schema_key, current);
}

char* DS_receive_header(const char* key, int key_length, int xmt_type, int xmt_format)
{
    if (applio_unavailable(xmt_format)) return nullptr;
    bool pass = false;
    {
        ERR_handler_scope handler;
        try {
            end_unfinished_receive("DS_receive_header");
            state.first_index = 1;
            state.format = xmt_format == DS_xmt_format_neutral ? DS_xmt_format_binary : xmt_format;
            state.receive_user_fields = false;
            if (!format_supported(xmt_format)) {
                ERR_report(module_name, file_label, "DS_receive_header", ERR_mild_interface, 0,
                           "xmt_format $d not supported", xmt_format);
                return nullptr;
            }
            open_channel(key, key_length, xmt_type);
            DS_mach_set_receiving(true);
            char* comment = rcv_header(false);
            channel_closed();
            DS_mach_set_receiving(false);
            return comment;
        } catch (const ERR_unwind& failure) {
            if (!handler.catches(failure)) throw;
            const bool zero = zero_filled();
            free_pending_comment();
            channel_closed();
            DS_mach_set_receiving(false);
            pass = report_error(zero);
        }
    }
    if (pass) pass_on("DS_receive_header");
    return nullptr;
}

bool DS__rcv_abort()
{
    if (state.index_table != nullptr) {
        for (const int i : received_indices()) {
            node* n = node_of_index(i);
            if (n == nullptr) continue;
            if (DS_node_type(n) == PMARK_nt) {
                auto* pmark = reinterpret_cast<PMARK_s*>(n);
                if (pmark->delta_key != 0) GMF_delta_delete(pmark->delta_key, true);
            }
            if (state.snapshot) DS__header_of(n)->node_tag = 0;
            DS_free(n);
        }
        DS__free_index_table(state.index_table, false);
        state.index_table = nullptr;
    }
    DS__reset_ptr_fixes();
    state.in_progress = false;
    DS__set_receive_in_progress(false);
    DS_mach_set_receiving(false);
    const bool archive_closed = DS__close_sch_archive(2);
    const bool stream_closed = channel_closed();
    return archive_closed && stream_closed;
}
