// KIU_VALIDATE: validation of the tag and list arguments of older-interface
// routines, against the node type or class their argument type names.
//
// Invariants: validation runs after conversion, on the working nodes; the
// first fault raises `KIU_error`, which unwinds; an argument type outside
// 114 to 166 is reported (class 2) and its values are tested against node
// type 1, which no live node has, so that the first non-null value fails.
#include "kernel/interface/kiu_args.h"

#include "kernel/data/lis.h"
#include "kernel/base/err.h"
#include "kernel/interface/kiu.h"

namespace {

const char* const module_name = "KIU";
const char* const file_label = "KIU_VALIDATE";

bool is_list_type(int type)
{
    return (type >= 114 && type <= 116) || type == 143 || type == 144;
}

bool is_pointer_list(node* n)
{
    return DS_validate(n, LIST_nt) && reinterpret_cast<LIST_s*>(n)->list_type == LIS_pointer_type;
}

// The node type or class of an argument type, reporting one outside its
// kind.
int expected_of(int type, const char* routine, const char* message)
{
    if (type < KIU_first_tag_type || type > KIU_last_tag_type) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
        return 1;
    }
    return KIU_node_class_of_arg_type(type);
}

// Checks a sub-list of a list tree: not empty, no null entry.
void check_tree(LIST_s* list, int list_tag, const char* name)
{
    if (list->list_length == 0) {
        KIU_error(2, 1007, name, 0, NULL_INT, reinterpret_cast<node*>(list), list_tag,
                  "Empty list #$d tree, in $s", list_tag, name);
    }
    for (int j = 1; j <= list->list_length; ++j) {
        node* entry = LIS_pointer_at(list, j);
        if (entry == nullptr) {
            KIU_error(2, 1004, name, 0, j, nullptr, list_tag, "Bad tag #$d in list tree #$d, entry $d in $s", 0,
                      list_tag, j, name);
        }
        if (is_pointer_list(entry)) check_tree(reinterpret_cast<LIST_s*>(entry), list_tag, name);
    }
}

}  // namespace

int KIU_node_class_of_arg_type(int type)
{
    if (is_list_type(type)) return LIST_nt;
    switch (type) {
    case 117: case 118: return ASSEMBLY_nt;
    case 119: case 120: return ATTRIBUTE_nt;
    case 121: case 122: return ATTRIB_DEF_nt;
    case 123: case 124: return B_CURVE_nt;
    case 125: case 126: return B_SURFACE_nt;
    case 127: case 128: return BODY_nt;
    case 129: case 130: return CURVE_cl;
    case 131: case 132: return EDGE_nt;
    case 133: case 134: return ENTITY_cl;
    case 135: case 136: return FACE_nt;
    case 137: case 138: return FEATURE_nt;
    case 139: case 140: return GEOMETRY_cl;
    case 141: case 142: return INSTANCE_nt;
    case 145: case 146: return LOOP_nt;
    case 147: case 148: return CPC_nt;
    case 149: case 150: return CPS_nt;
    case 151: case 152: return PART_cl;
    case 153: case 154: return POINT_nt;
    case 155: case 156: return SHELL_nt;
    case 157: case 158: return SP_CURVE_nt;
    case 159: case 160: return SURFACE_cl;
    case 161: case 162: return TOPOLOGY_cl;
    case 163: case 164: return TRANSFORM_nt;
    case 165: case 166: return VERTEX_nt;
    default: return 1;
    }
}

void KIU_vld_tag(int type, int count, node* const* nodes, const int* tags, bool allow_empty_list,
                 const char* name)
{
    const int expected = expected_of(type, "KIU_vld_tag", "Arg type not a KIU_tag_...");
    const bool list_type = is_list_type(type);
    for (int i = 0; i < count; ++i) {
        node* n = nodes[i];
        if (n == nullptr) continue;
        const int t = tags != nullptr ? tags[i] : DS_tag_of_node(n);
        if (!DS_validate(n, expected)) {
            KIU_error(2, list_type ? 80 : 10, name, i, NULL_INT, n, t, "Bad tag #$d in $s [$d]", t, name, i);
        }
        if (!list_type) continue;
        LIST_s* list = reinterpret_cast<LIST_s*>(n);
        if (list->list_length == 0 && !allow_empty_list) {
            KIU_error(2, 79, name, i, NULL_INT, n, t, "Empty list #$d in $s [$d]", t, name, i);
        }
        const int required = type == 114 ? LIS_tag_type : type == 115 ? LIS_integer_type
                              : type == 116 ? LIS_real_type : 0;
        if (!LIS__validate_list(list, required)) {
            KIU_error(2, 509, name, i, NULL_INT, n, t, "Wrong list type #$d in $s [$d]", t, name, i);
        }
    }
}

void KIU_vld_list(int type, int count, node* const* lists, const int* tags, const char* name)
{
    const int expected = expected_of(type, "KIU_vld_list", "Arg type not a KIU_tag_...");
    const bool list_type = is_list_type(type);
    for (int i = 0; i < count; ++i) {
        node* working = lists[i];
        if (working == nullptr) continue;
        const int t = tags[i];
        node* named = DS_node_of_tag(t);
        if (named == nullptr || DS_node_type(named) != LIST_nt) {
            // One entity given in place of a list: the conversion wrapped it.
            node* entity = LIS_pointer_at(reinterpret_cast<LIST_s*>(working), 1);
            if (!DS_validate(entity, expected)) {
                KIU_error(2, list_type ? 80 : 10, name, i, NULL_INT, entity, t, "Bad tag #$d in $s [$d]", t,
                          name, i);
            }
            continue;
        }
        if (!DS_validate(working, LIST_nt)) {
            KIU_error(2, 80, name, i, NULL_INT, working, t, "Bad list #$d in $s [$d]", t, name, i);
        }
        LIST_s* list = reinterpret_cast<LIST_s*>(working);
        if (list->list_type != LIS_pointer_type) {
            KIU_error(2, 509, name, i, NULL_INT, working, t, "Not a list of tags: #$d in $s [$d]", t, name, i);
        }
        if (list->list_length == 0) {
            KIU_error(2, 79, name, i, NULL_INT, working, t, "Empty list #$d, in $s", t, name);
        }
        // Only a tag list was converted entry by entry; a list of another
        // type was wrapped whole, and its entries are no tags (a real is
        // wider than the int read here).
        LIST_s* caller_list = reinterpret_cast<LIST_s*>(named);
        const bool caller_tags = caller_list->list_type == LIS_tag_type;
        for (int j = 1; j <= list->list_length; ++j) {
            node* entry = LIS_pointer_at(list, j);
            if (entry == nullptr) continue;
            int entry_tag = 0;
            if (caller_tags && j <= caller_list->list_length) {
                LIS_copy_entries(&entry_tag, caller_list, j, 1);
            } else {
                entry_tag = DS_tag_of_node(entry);
            }
            if (DS_validate(entry, expected)) {
                if (is_pointer_list(entry)) check_tree(reinterpret_cast<LIST_s*>(entry), entry_tag, name);
                continue;
            }
            KIU_error(2, 357, name, i, j, entry, entry_tag, "Wrong type of tag #$d in list #$d, entry $d in $s",
                      entry_tag, t, j, name);
        }
    }
}
