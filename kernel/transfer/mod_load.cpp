// The load road: bringing stored parts into memory by their keys. An
// unloaded part (state 5) keeps only its key; the receive driver, with its
// load flag, reads the key's file and merges what it reads with the parts
// held under the keys it meets.
//
// Invariants:
//  - a key that could name another file than its bytes say (a NUL byte
//    inside it) is refused before any file is opened;
//  - a tree load reads no node that a load may have freed: the parts to
//    load are collected by tag before any is loaded, and looked up again
//    after each round;
//  - a tree load loads each key at most once, so that files that name each
//    other by key end.
#include "kernel/transfer/mod.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernel/data/mod_services.h"
#include "kernel/model/mod.h"

namespace {

bool is_part(const node* n)
{
    return n != nullptr && (DS_node_type(n) == BODY_nt || DS_node_type(n) == ASSEMBLY_nt);
}
int state_of(const node* part)
{
    return DS_node_type(part) == BODY_nt ? reinterpret_cast<const BODY_s*>(part)->state
                                         : reinterpret_cast<const ASSEMBLY_s*>(part)->state;
}
const KEY_s* key_of(const node* part)
{
    return DS_node_type(part) == BODY_nt ? reinterpret_cast<const BODY_s*>(part)->key
                                         : reinterpret_cast<const ASSEMBLY_s*>(part)->key;
}

// The bytes of a key.
std::string bytes_of(const KEY_s* key)
{
    return std::string(key->string, static_cast<std::size_t>(DS_variable_length(key)));
}

// The tags of the unloaded parts that the part instances at any depth,
// each once, in the order met.
struct unloaded_search {
    std::vector<int> tags;
};

int collect_unloaded(node* part, void* data)
{
    if (state_of(part) == MOD_part_unloaded) static_cast<unloaded_search*>(data)->tags.push_back(DS_tag_of_node(part));
    return 0;
}

}  // namespace

int MOD_load_keyed_part(node** part, MOD_problems* problems, const char* key, int key_length, int format,
                        bool receive_user_fields)
{
    *part = nullptr;
    // The driver reads the key as a C string: a NUL byte inside it would
    // name the file of a shorter key.
    if (key == nullptr || key_length < 1 || std::memchr(key, '\0', static_cast<std::size_t>(key_length)) != nullptr)
        return MOD_rcv_bad_key;
    const std::string text(key, static_cast<std::size_t>(key_length));
    int n = 0;
    node** parts = nullptr;
    const int status = MOD__receive_parts(&n, &parts, problems, text.c_str(), format, receive_user_fields, true);
    if (status != 0) return status;
    DS_block_scope array(parts);
    if (n == 1) {
        *part = parts[0];
        return 0;
    }
    // Several parts: a new assembly instancing each, in file order.
    ASSEMBLY_s* assembly = MOD_create_assembly(DS_roll_data()->current_partition);
    for (int i = n - 1; i >= 0; --i) {
        INSTANCE_s* instance = nullptr;
        MOD_create_instance(&instance, assembly, parts[i], nullptr, 1, false);
    }
    *part = reinterpret_cast<node*>(assembly);
    return 0;
}

int MOD_load_part_tree(node** out, node* part, int format, bool receive_user_fields)
{
    *out = part;
    int top = DS_tag_of_node(part);
    std::set<std::string> loaded_keys;
    std::vector<int> round{top};
    while (!round.empty()) {
        for (const int tag : round) {
            node* p = DS_node_of_tag(tag);
            if (!is_part(p) || state_of(p) != MOD_part_unloaded) continue;
            const KEY_s* key = key_of(p);
            if (key == nullptr) return MOD_rcv_bad_key;
            const std::string bytes = bytes_of(key);
            if (!loaded_keys.insert(bytes).second) continue;
            node* loaded = nullptr;
            const int status = MOD_load_keyed_part(&loaded, nullptr, bytes.data(), static_cast<int>(bytes.size()),
                                                   format, receive_user_fields);
            if (status != 0 && status != MOD_rcv_already_stored) return status;
            // A file of several parts leaves the part unloaded and answers a
            // new assembly of them, which takes the part's place here.
            if (tag == top && loaded != nullptr && DS_node_of_tag(top) != loaded &&
                state_of(DS_node_of_tag(top)) == MOD_part_unloaded)
                top = DS_tag_of_node(loaded);
        }
        // What the part instances now, among it the parts just loaded.
        node* now = DS_node_of_tag(top);
        *out = now;
        unloaded_search search;
        if (now != nullptr && DS_node_type(now) == ASSEMBLY_nt)
            MOD_apply_to_instanced_parts(now, 0, collect_unloaded, &search);
        round.clear();
        for (const int tag : search.tags) {
            const KEY_s* key = key_of(DS_node_of_tag(tag));
            if (key == nullptr || loaded_keys.count(bytes_of(key)) == 0) round.push_back(tag);
        }
    }
    return 0;
}
