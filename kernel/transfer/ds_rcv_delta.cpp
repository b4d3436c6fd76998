// Receive of partition-mark deltas: the delta section that follows a
// partition mark in a partition or deltas stream is read straight into a
// new rollback delta, written through the application's delta callbacks in
// the stored delta format (full records, deleted pairs, changed nodes by
// column), and the mark takes the new delta's counts and key.
//
// Invariants:
//  - every record of a delta is a temporary node that is freed once its
//    image is written (or when the read fails);
//  - every index met becomes a tag: the one the index table holds, else a
//    newly reserved one entered under the index;
//  - a delta is either complete, closed and named by its mark, or (after
//    any failure) closed with abort, deleted and forgotten by its mark;
//  - counts read from the file are bounded before they size anything.
#include "kernel/transfer/ds.h"

#include <cstdint>
#include <cstring>

#include "kernel/base/err.h"
#include "kernel/data/ds.h"
#include "kernel/model/gmf.h"

namespace {

constexpr const char* module_name = "DS";
constexpr const char* file_label = "DS_RCV_DELTA";

[[noreturn]] void report_corrupt(const char* message, int value)
{
    ERR_report(module_name, file_label, "read_delta", ERR_exception, DS_code_corrupt, message, value);
    throw;  // not reached: class 8 unwinds
}

// The tag of an index: the table's, else a new one (low and permanent for
// a type that carries a user field) entered under the index.
int tag_of_index(DS_xmt_index index, int type, DS_index_table* table)
{
    if (index <= 0) report_corrupt("corrupt delta index $d", index);
    int tag = DS__tag_of_index(index, table);
    if (tag == 0) {
        tag = DS__reserve_tag(DS_type_has_user_field(type));
        DS__set_tag_of_index(index, tag, table);
    }
    return tag;
}

// Reads one record of a delta list as a temporary node with complete hvecs
// and pointer logicals; a type the current schema lacks is refused.
node* read_image(DS_xmt_index* index, short type)
{
    if (type < 2 || DS_type_descriptor_of(type) == nullptr || type == WORKSPACE_nt)
        report_corrupt("delta record of node type $d not in range", type);
    node* n = read_node(index, type, DS_temporary, false, true, true);
    if (n == nullptr) report_corrupt("delta record of node type $d not known to this schema", type);
    return n;
}

void read_trailer_index()
{
    DS_xmt_index index = 0;
    DS__rcv_ip_index(&index);
    if (index != 0) report_corrupt("Bad trailer index", index);
}

// The delta being written and the nodes of its third list, released on
// every way out.
struct delta_in_progress {
    PMARK_s* pmark = nullptr;
    int key = 0;
    bool open = false;
    node* image = nullptr;  // a record between its read and its free
    int* tags = nullptr;
    node** nodes = nullptr;
    int held = 0;  // nodes of the third list read so far

    void free_held()
    {
        if (image != nullptr) DS_free(image);
        image = nullptr;
        for (int i = 0; i < held; ++i)
            if (nodes[i] != nullptr) DS_free(nodes[i]);
        held = 0;
        if (nodes != nullptr) DS_free(nodes);
        if (tags != nullptr) DS_free(tags);
        nodes = nullptr;
        tags = nullptr;
    }
    ~delta_in_progress() { free_held(); }
};

void write_image(node* n, int key, DS_index_table* table)
{
    convert_indices_to_tags(n, table);
    const long long bytes = DS__body_bytes(DS__header_of(n));
    GMF_delta_write(key, static_cast<int>(bytes), reinterpret_cast<const char*>(n), false);
}

// The most entries a list may announce: every entry takes at least one
// byte of the file, and no stream has more indices than the limit.
int checked_length(int n)
{
    const long long left = DS__rcv_state().format == DS_xmt_format_text   ? DS__rcv_txt_bytes_left()
                           : DS__rcv_state().format == DS_xmt_format_applio ? -1
                                                                            : DS__rcv_bin_bytes_left();
    if (n < 0 || n >= DS_xmt_index_limit || (left >= 0 && n > left))
        report_corrupt("delta changed-node count $d out of range", n);
    return n;
}

void read_delta_lists(delta_in_progress& d, DS_index_table* table)
{
    // First list: full records.
    int n_first = 0;
    for (short type = 0;;) {
        DS__rcv_ip_short(&type);
        if (type == NULLP_nt) break;
        DS_xmt_index index = 0;
        d.image = read_image(&index, type);
        const int tag = tag_of_index(index, type, table);
        const std::int16_t t = type;
        const long long bytes = DS__body_bytes(DS__header_of(d.image));
        char head[12] = {};
        std::memcpy(head, &tag, 4);
        std::memcpy(head + 4, &t, 2);
        head[6] = 'T';
        const std::int32_t size = static_cast<std::int32_t>(bytes);
        std::memcpy(head + 8, &size, 4);
        GMF_delta_write(d.key, 12, head, false);
        write_image(d.image, d.key, table);
        DS_free(d.image);
        d.image = nullptr;
        ++n_first;
    }
    read_trailer_index();
    // Second list: (tag, type) pairs.
    int n_second = 0;
    for (DS_xmt_index index = 0;;) {
        DS__rcv_ip_index(&index);
        if (index == 0) break;
        short type = 0;
        DS__rcv_ip_short(&type);
        if (type < 2 || DS_type_descriptor_of(type) == nullptr || type == WORKSPACE_nt)
            report_corrupt("deleted node of node type $d not in range", type);
        const int tag = tag_of_index(index, type, table);
        char entry[6];
        const std::int16_t t = type;
        std::memcpy(entry, &tag, 4);
        std::memcpy(entry + 4, &t, 2);
        GMF_delta_write(d.key, 6, entry, false);
        ++n_second;
    }
    // Third list: changed nodes, written column by column.
    int announced = 0;
    DS__rcv_ip_int(&announced);
    announced = checked_length(announced);
    if (announced > 0) {
        d.tags = static_cast<int*>(DS_alloc(4 * announced, 2, nullptr));
        d.nodes = static_cast<node**>(DS_alloc(static_cast<int>(sizeof(node*)) * announced, 2, nullptr));
    }
    for (short type = 0;;) {
        DS__rcv_ip_short(&type);
        if (type == NULLP_nt) break;
        if (d.held == announced) {
            ERR_report(module_name, file_label, "read_delta", ERR_exception, DS_code_corrupt,
                       "Changed_count $d, n_changed $d", d.held, announced);
        }
        DS_xmt_index index = 0;
        d.nodes[d.held] = read_image(&index, type);
        ++d.held;
        d.tags[d.held - 1] = tag_of_index(index, type, table);
    }
    if (d.held > 0) {
        GMF_delta_write(d.key, 4 * d.held, reinterpret_cast<const char*>(d.tags), false);
        for (int i = 0; i < d.held; ++i) {
            const std::int16_t t = static_cast<std::int16_t>(DS_node_type(d.nodes[i]));
            GMF_delta_write(d.key, 2, reinterpret_cast<const char*>(&t), false);
        }
        for (int i = 0; i < d.held; ++i) {
            const std::int32_t size = static_cast<std::int32_t>(DS__body_bytes(DS__header_of(d.nodes[i])));
            GMF_delta_write(d.key, 4, reinterpret_cast<const char*>(&size), false);
        }
        for (int i = 0; i < d.held; ++i) {
            write_image(d.nodes[i], d.key, table);
            DS_free(d.nodes[i]);
            d.nodes[i] = nullptr;
        }
    }
    const int n_third = d.held;
    d.free_held();
    read_trailer_index();
    // Close, then the mark takes the counts and the key.
    d.open = false;
    GMF_delta_close(d.key, false);
    DS_log_if_old(reinterpret_cast<node*>(d.pmark));
    if (d.pmark->delta_is_forward) {
        d.pmark->n_new_nodes = n_first;
        d.pmark->n_del_nodes = n_second;
    } else {
        d.pmark->n_new_nodes = n_second;
        d.pmark->n_del_nodes = n_first;
    }
    d.pmark->n_copy_mod_nodes = n_third;
    d.pmark->delta_key = d.key;
}

}  // namespace

void read_delta(node* pmark_node, DS_index_table* table)
{
    delta_in_progress d;
    d.pmark = reinterpret_cast<PMARK_s*>(pmark_node);
    ERR_handler_scope handler;
    try {
        d.key = GMF_delta_open_for_write(pmark_node, false);
        d.open = true;
        read_delta_lists(d, table);
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        ERR_record last;
        ERR_last_error(&last);
        d.free_held();
        if (d.open) {
            d.open = false;
            GMF_delta_close(d.key, true);
            GMF_delta_delete(d.key, true);
            DS_log_if_old(pmark_node);
            d.pmark->delta_key = 0;
        }
        ERR_report(module_name, file_label, "read_delta", ERR_resignal, last.code, "resignalling error $d",
                   last.code);
    }
}
