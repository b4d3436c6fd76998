// GMU_MISC: bringing a stored part into memory for an interface call,
// turning the data structure's error state into a deferred interface error,
// and the switch that makes the data structure fill freed node memory.
//
// Both answer through the deferred error of the running call: a failure
// defers its interface code (severity mild, argument index -1, entity 0) and
// answers false, and the caller raises it. Neither keeps state.
#include "kernel/interface/gmu.h"

#include "kernel/transfer/mod.h"

#include <vector>

namespace {

// The receive format the session's ROLL_DATA asks for: binary for 2, 4, 6
// and 12, application I/O for 7 to 10, text otherwise.
int receive_format_of_session()
{
    const int binary_text = DS_roll_data()->binary_text;
    if (binary_text == 2 || binary_text == 4 || binary_text == 6 || binary_text == 12) return 2;
    if (binary_text >= 7 && binary_text <= 10) return 5;
    return 1;
}

// The interface code of a load result; 0 for a result without one.
GM_ERROR_code_t load_result_code(int result)
{
    switch (result) {
    case 2: return GM_ERROR_cyclic_assy;
    case 3: return GM_ERROR_keyed_part_mismatch;
    case 4: return GM_ERROR_attr_defn_mismatch;
    case 5: return GM_ERROR_bad_key;
    case 6: return GM_ERROR_key_not_found;
    case 9:
    case 18: return GM_ERROR_receive_failed;
    case 10: return GM_ERROR_corrupt_file;
    case 11: return GM_ERROR_wrong_version;
    case 12: return GM_ERROR_usfd_mismatch;
    case 13: return GM_ERROR_size_mismatch;
    case 16: return GM_ERROR_wrong_format;
    case 21: return GM_ERROR_file_read_corruption;
    case 22: return GM_ERROR_applio_not_registered;
    default: return 0;
    }
}

// Success for the load results 0 and 1; any other result defers its
// interface code, or is reported by `routine` when it has none.
bool load_succeeded(int result, const char* routine)
{
    if (result == 0 || result == 1) return true;
    if (const GM_ERROR_code_t code = load_result_code(result)) {
        GMU_defer_error(code, GM_ERROR_mild, 0, -1, 0);
        return false;
    }
    ERR_report("GMU", "GMU_MISC", routine, ERR_severe, 0, "unknown return code $d from MOD", result);
    return false;
}

int part_state(const node* part)
{
    return DS_node_type(part) == BODY_nt ? reinterpret_cast<const BODY_s*>(part)->state
                                         : reinterpret_cast<const ASSEMBLY_s*>(part)->state;
}

} // namespace

bool GMU_ensure_part_loaded(node* part, bool reload)
{
    const int format = receive_format_of_session();
    const bool user_field = DS_roll_data()->receive_user_fld != 0;
    int result = 0;
    if (reload) {
        node* reference = part;
        result = MOD_load_part_tree(&reference, part, format, user_field);
    } else {
        const int type = DS_node_type(part);
        if (type != BODY_nt && type != ASSEMBLY_nt) return true;
        if (part_state(part) != 5) return true;
        const KEY_s* key = type == BODY_nt ? reinterpret_cast<BODY_s*>(part)->key
                                           : reinterpret_cast<ASSEMBLY_s*>(part)->key;
        if (key == nullptr) {
            ERR_report("GMU", "GMU_MISC", "GMU_ensure_part_loaded", ERR_mild_interface, 0,
                       "Part has no key: $node", part);
            result = 5;
        } else {
            node* reference = part;
            result = MOD_load_keyed_part(&reference, nullptr, key->string, DS_variable_length(key), format,
                                         user_field);
        }
    }
    return load_succeeded(result, "GMU_ensure_part_loaded");
}

bool GMU_ensure_partition_loaded(PARTITION_s* partition)
{
    // The parts are named by tag before any is loaded: a load replaces the
    // node of the part it loads and may load others of the partition.
    std::vector<int> tags;
    if (partition != nullptr && partition->model_data != nullptr && DS_node_type(partition->model_data) == WORLD_nt) {
        auto* world = reinterpret_cast<WORLD_s*>(partition->model_data);
        for (BODY_s* b = world->body; b != nullptr; b = b->next) tags.push_back(DS_tag_of_node(b));
        for (ASSEMBLY_s* a = world->assembly; a != nullptr; a = a->next) tags.push_back(DS_tag_of_node(a));
    }
    const int format = receive_format_of_session();
    const bool user_field = DS_roll_data()->receive_user_fld != 0;
    for (const int tag : tags) {
        node* part = DS_node_of_tag(tag);
        if (part == nullptr || part_state(part) != 5) continue;
        node* reference = part;
        if (!load_succeeded(MOD_load_part_tree(&reference, part, format, user_field), "GMU_ensure_partition_loaded"))
            return false;
    }
    return true;
}

bool GMU_convert_DS_err_to_GM_ERROR()
{
    GM_ERROR_code_t code = 0;
    int argno = 0;
    switch (DS_state()) {
    case 1: code = GM_ERROR_bad_filename; argno = 1; break;
    case 2: code = GM_ERROR_cant_find_file; argno = 1; break;
    case 4: code = GM_ERROR_cant_open_file; argno = 1; break;
    case 5:
    case 6: code = GM_ERROR_file_access_error; break;
    case 8:
    case 14: code = GM_ERROR_corrupt_file; argno = 1; break;
    case 17: code = GM_ERROR_schema_access_error; break;
    case 21: code = GM_ERROR_file_read_corruption; break;
    case 22: code = GM_ERROR_applio_not_registered; break;
    default:
        ERR_report("GMU", "GMU_MISC", "GMU_convert_DS_err_to_GM_ERROR", ERR_mild_internal, 0,
                   "Unknown DS error code");
        return false;
    }
    GMU_defer_error(code, GM_ERROR_mild, argno, -1, 0);
    return true;
}

void GMU_set_free_fill(bool on)
{
    DS_free_fill = on;
}
