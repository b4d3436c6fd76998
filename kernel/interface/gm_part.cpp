// GM_PART: receiving parts from transmit files and transmitting them, in the
// interface call frame.
//
// The frame checks the session and the arguments first; the work turns the
// format token into a transfer format, hands the file to the part receiver
// or transmitter and maps its status to an interface code.
//
// Invariants: the receive's tag array is interface-owned memory tracked by
// the call until the call succeeds, so a failed call leaves nothing behind;
// arrays of node pointers are sized by the size of a node pointer.
#include "kernel/interface/gm_session.h"

#include "kernel/base/err.h"
#include "kernel/interface/gmu.h"
#include "kernel/transfer/rec.h"
#include "kernel/transfer/ds.h"
#include "kernel/transfer/mod.h"

#include <cstdio>
#include <cstring>

namespace {

GM_part_receiver receiver = MOD_receive_part;
GM_part_transmitter transmitter = MOD_transmit_parts;

GMU_fn_descriptor receive_descriptor;
GMU_arg_name receive_args[] = {"key", "options"};
GMU_fn_descriptor version_descriptor;
GMU_arg_name version_args[] = {"key", "format"};
GMU_fn_descriptor transmit_descriptor;
GMU_arg_name transmit_args[] = {"n_parts", "parts", "key", "options"};

// The transfer format of a token; an unknown token, which only reaches here
// while argument checking is off, is reported and taken as text.
int transfer_format(GM_transmit_format_t token, const char* routine)
{
    const int format = GM_transfer_format_of_token(token);
    if (format != 0) return format;
    ERR_report("GM", "GM_PART", routine, ERR_mild_internal, 0, "Not valid GM_transmit_format_t");
    return 1;
}

bool check_logical(GM_LOGICAL_t value, int argno)
{
    if (value == 0 || value == 1) return true;
    GMU_defer_error(GM_ERROR_not_a_logical, GM_ERROR_mild, argno, -1, 0);
    return false;
}

bool check_version(int version, int highest, int argno)
{
    if (version >= 1 && version <= highest) return true;
    GMU_defer_error(GM_ERROR_o_t_version_unknown, GM_ERROR_mild, argno, -1, 0);
    return false;
}

GM_ERROR_code_t raise_status(GM_ERROR_code_t code, GM_ERROR_severity_t severity)
{
    return GMU_raise_error_fn(code, severity, 0, -1, 0);
}

}  // namespace

int GM_transfer_format_of_token(GM_transmit_format_t token)
{
    switch (token) {
    case GM_transmit_format_text: return 1;
    case GM_transmit_format_binary: return 2;
    case GM_transmit_format_neutral: return 3;
    case GM_transmit_format_application: return 5;
    default: return 0;
    }
}

GM_ERROR_code_t GM_receive_status_code(int status, GM_ERROR_severity_t* severity)
{
    *severity = GM_ERROR_mild;
    switch (status) {
    case 0: return 0;
    case 4: return GM_ERROR_attr_defn_mismatch;
    case 5: return GM_ERROR_bad_key;
    case 6: return GM_ERROR_key_not_found;
    case 7: return GM_ERROR_cant_open_file;
    case 8:
    case 9: return GM_ERROR_file_access_error;
    case 10: return GM_ERROR_corrupt_file;
    case 11: return GM_ERROR_wrong_version;
    case 12: return GM_ERROR_usfd_mismatch;
    case 13: return GM_ERROR_size_mismatch;
    case 14: return GM_ERROR_schema_access_error;
    case 15: return GM_ERROR_schema_corrupt;
    case 16: return GM_ERROR_wrong_format;
    case 17: return GM_ERROR_withdrawn_surface;
    case 20: return GM_ERROR_FG_receive_failure;
    case 21: return GM_ERROR_file_read_corruption;
    case 22: return GM_ERROR_applio_not_registered;
    case 26: return GM_ERROR_bad_field_conversion;
    default:
        *severity = GM_ERROR_serious;
        return GM_ERROR_system_error;
    }
}

GM_ERROR_code_t GM_transmit_status_code(int status, GM_ERROR_severity_t* severity)
{
    *severity = GM_ERROR_mild;
    switch (status) {
    case 0: return 0;
    case 5: return GM_ERROR_bad_key;
    case 6: return GM_ERROR_key_in_use;
    case 8: return GM_ERROR_schema_access_error;
    case 9: return GM_ERROR_cant_open_file;
    case 10: return GM_ERROR_file_access_error;
    case 12: return GM_ERROR_disc_full;
    case 13: return GM_ERROR_applio_not_registered;
    case 14: return GM_ERROR_duplicate_parts;
    case 16: return GM_ERROR_wrong_version;
    case 17: return GM_ERROR_bad_field_conversion;
    default:
        *severity = GM_ERROR_serious;
        return GM_ERROR_system_error;
    }
}

GM_part_receiver GM__set_part_receiver(GM_part_receiver replacement)
{
    const GM_part_receiver previous = receiver;
    receiver = replacement != nullptr ? replacement : MOD_receive_part;
    return previous;
}

GM_part_transmitter GM__set_part_transmitter(GM_part_transmitter replacement)
{
    const GM_part_transmitter previous = transmitter;
    transmitter = replacement != nullptr ? replacement : MOD_transmit_parts;
    return previous;
}

GM_ERROR_code_t GM_PART_receive(const char* key, GM_PART_receive_options options, int* n_parts,
                                int** parts)
{
    int count = 0;
    int* tags = nullptr;
    return GMU_call(
        receive_descriptor, "GM_PART_receive", 2, receive_args, true,
        GMU_steps{[&] {
                      GMU_journal_string(key);
                      GMU_journal_record_begin();
                      GMU_journal_int(options.o_t_version);
                      if (options.o_t_version == 1) {
                          GMU_journal_int(options.transmit_format);
                          GMU_journal_logical(options.receive_user_field);
                      }
                      GMU_journal_record_end();
                  },
                  [&] {
                      return check_version(options.o_t_version, 1, 2) &&
                             GMU_check_transmit_format(options.transmit_format, 2) &&
                             check_logical(options.receive_user_field, 2);
                  },
                  [&]() -> GM_ERROR_code_t {
                      const int format = transfer_format(options.transmit_format, "GM_PART_receive");
                      node** nodes = nullptr;
                      const int status = receiver(&count, &nodes, key, format, options.receive_user_field == 1);
                      if (status != 0) {
                          GM_ERROR_severity_t severity = GM_ERROR_mild;
                          const GM_ERROR_code_t code = GM_receive_status_code(status, &severity);
                          return raise_status(code, severity);
                      }
                      tags = static_cast<int*>(GMU_memory_alloc(static_cast<int>(sizeof(int)) * count, true));
                      if (tags == nullptr) {
                          if (nodes != nullptr) DS_free(nodes);
                          return GMU_raise_deferred_error();
                      }
                      for (int i = 0; i < count; ++i) {
                          tags[i] = nodes[i] != nullptr ? DS_tag_of_node(nodes[i]) : 0;
                      }
                      if (nodes != nullptr) DS_free(nodes);
                      *n_parts = count;
                      *parts = tags;
                      return 0;
                  },
                  [&] {
                      GMU_journal_int(count);
                      GMU_journal_tags(tags, count);
                  }});
}

GM_ERROR_code_t GM_PART_receive_version(const char* key, GM_transmit_format_t format,
                                        GM_PART_version* version)
{
    return GMU_call(
        version_descriptor, "GM_PART_receive_version", 2, version_args, true,
        GMU_steps{[&] {
                      GMU_journal_string(key);
                      GMU_journal_int(format);
                  },
                  [&] { return GMU_check_transmit_format(format, 2); },
                  [&]() -> GM_ERROR_code_t {
                      *version = GM_PART_version{};
                      const int transfer = transfer_format(format, "GM_PART_receive_version");
                      const int key_length = static_cast<int>(std::strlen(key));
                      if (char* comment = DS_receive_header(key, key_length, 2, transfer)) {
                          int number = 0;
                          const int read =
                              std::sscanf(comment, ": TRANSMIT FILE created by modeller version %d", &number);
                          DS_free(comment);
                          if (read != 1 || number < 0 || number > 10000000) {
                              GMU_defer_error(GM_ERROR_corrupt_file, GM_ERROR_mild, 1, -1, 0);
                              return GMU_raise_deferred_error();
                          }
                          version->major_version = number / 100000;
                          version->minor_version = (number / 1000) % 100;
                          version->patch_level = number % 1000;
                          return 0;
                      }
                      int earlier = 0;
                      const int recognised = ERR_protect(
                          [&] { return REC_version(&earlier, key, key_length, transfer == 2 || transfer == 3); },
                          [](const ERR_record&) { return 0; });
                      if (recognised == 7) {
                          version->minor_version = earlier == 100 ? 5 : 6;
                          version->patch_level = earlier == 100 ? 4 : 0;
                          return 0;
                      }
                      if (GMU_convert_DS_err_to_GM_ERROR()) return GMU_raise_deferred_error();
                      return GMU_raise_error_fn(GM_ERROR_system_error, GM_ERROR_serious, 0, -1, 0);
                  },
                  [&] {
                      GMU_journal_record_begin();
                      GMU_journal_int(version->major_version);
                      GMU_journal_int(version->minor_version);
                      GMU_journal_int(version->patch_level);
                      for (int value : version->reserved) GMU_journal_int(value);
                      GMU_journal_record_end();
                  }});
}

GM_ERROR_code_t GM_PART_transmit(int n_parts, const int* parts, const char* key,
                                 const GM_PART_transmit_options* options)
{
    return GMU_call(
        transmit_descriptor, "GM_PART_transmit", 4, transmit_args, true,
        GMU_steps{[&] {
                      GMU_journal_int(n_parts);
                      GMU_journal_tags(parts, n_parts);
                      GMU_journal_string(key);
                      GMU_journal_record_begin();
                      GMU_journal_int(options->o_t_version);
                      GMU_journal_int(options->transmit_format);
                      GMU_journal_logical(options->transmit_user_field);
                      GMU_journal_pointer(options->transmitter_data);
                      if (options->o_t_version == 2) GMU_journal_logical(options->further);
                      GMU_journal_record_end();
                  },
                  [&] {
                      return GMU_check_tag_array(parts, n_parts, PART_cl, GM_CLASS_part, 2, false, true) &&
                             check_version(options->o_t_version, 2, 4) &&
                             GMU_check_transmit_format(options->transmit_format, 4) &&
                             check_logical(options->transmit_user_field, 4) &&
                             (options->o_t_version != 2 || check_logical(options->further, 4));
                  },
                  [&]() -> GM_ERROR_code_t {
                      const int format = transfer_format(options->transmit_format, "GM_PART_transmit");
                      node** nodes = nullptr;
                      if (n_parts > 0) {
                          nodes = static_cast<node**>(
                              DS_alloc(static_cast<int>(sizeof(node*)) * n_parts, 2, nullptr));
                          for (int i = 0; i < n_parts; ++i) nodes[i] = DS_node_of_tag(parts[i]);
                      }
                      if (options->o_t_version == 2 && options->further == 1) {
                          return GMU_raise_error_fn(GM_ERROR_not_implemented, GM_ERROR_mild, 4, -1, 0);
                      }
                      for (int i = 0; i < n_parts; ++i) {
                          if (!GMU_ensure_part_loaded(nodes[i], false)) return GMU_raise_deferred_error();
                      }
                      const int status = transmitter(n_parts, nodes, key, format, 0,
                                                     options->transmit_user_field == 1,
                                                     options->transmitter_data, 0);
                      if (nodes != nullptr) DS_free(nodes);
                      if (status == 0) return 0;
                      GM_ERROR_severity_t severity = GM_ERROR_mild;
                      const GM_ERROR_code_t code = GM_transmit_status_code(status, &severity);
                      return raise_status(code, severity);
                  },
                  [] {}});
}
