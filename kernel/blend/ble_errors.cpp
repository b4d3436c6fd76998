// BLE_ERRORS: the coded-node list of blending, the (blend error code, node)
// pairs that the boundary checks record and the blend fix and drawing code
// read afterwards.
//
// Kept true: the current list is null before the first reset and after the
// module starts or stops, and otherwise the list made by the last
// `BLE_reset_error_list`, a temporary list of the frame current at that
// reset (a new reset leaves the old list to that frame). Its entries are
// `BLE_error_entry` records: a 32-bit code and a node pointer.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"

namespace {

LIST_s* error_entries = nullptr;

}  // namespace

LIST_s* BLE_reset_error_list()
{
    error_entries = LIS_create_entry_list(static_cast<int>(sizeof(BLE_error_entry)));
    return error_entries;
}

int BLE_add_coded_node(int code, node* n)
{
    if (error_entries == nullptr) BLE_reset_error_list();
    auto* entry = static_cast<BLE_error_entry*>(LIS_open_entries(error_entries, NULL_INT, 1));
    entry->code = code;
    entry->entity = n;
    return LIS_length(error_entries);
}

LIST_s* BLE_error_list() { return error_entries; }

void BLE__reset_module_state()
{
    error_entries = nullptr;
    BLE_reset_blend_attdef_cache();
}
