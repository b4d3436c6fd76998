// DS_TAG: tags and the tag table. A tag (at most 28 bits) names a permanent
// node across interface calls; the three-level table of 1024 x 1024 x 256
// entries resolving it is made of permanent nodes, logged before every
// change, so that it rolls back with the model.
//
// Invariants:
// - every root entry is the shared empty branch or a real branch; every
//   branch entry the shared empty leaf or a real leaf; the shared ones hold
//   nothing;
// - a real leaf's n_live counts its non-null entries;
// - low tags (entities of the user-field types) count up from 1, high tags
//   (every other permanent node) down from 0x0FFFFFFE; next_low_tag is above
//   every low tag in use and next_high_tag below every high tag in use, and
//   a tag is issued only from the free range between them: when that range
//   is empty, issuing fails (class 9, code 179) and nothing is entered, so
//   no entry is ever overwritten;
// - a tag entered from outside (`DS__register_tag`) must be 1 to 0x0FFFFFFE
//   and not already entered;
// - tags issued before a rollback are never issued again in the session.

#include "kernel/data/ds.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"

namespace {

ROOT_TAG_TABLE_s* DS__root = nullptr;
int DS__saved_low = 0;
int DS__saved_high = DS_tag_limit_none;

int DS__branch_index(int t) { return (t >> 18) & 1023; }
int DS__leaf_index(int t) { return (t >> 8) & 1023; }
int DS__entity_index(int t) { return t & 255; }

bool DS__is_table_type(int type)
{
    return type == LEAF_TAG_TABLE_nt || type == BRANCH_TAG_TABLE_nt || type == ROOT_TAG_TABLE_nt;
}

BRANCH_TAG_TABLE_s* DS__new_branch()
{
    auto* b = reinterpret_cast<BRANCH_TAG_TABLE_s*>(DS_alloc_node(BRANCH_TAG_TABLE_nt, 0, DS_permanent, nullptr));
    if (b == nullptr) return nullptr;
    for (LEAF_TAG_TABLE_s*& leaf : b->leaf) leaf = DS__root->null_leaf;
    return b;
}

LEAF_TAG_TABLE_s* DS__new_leaf()
{
    return reinterpret_cast<LEAF_TAG_TABLE_s*>(DS_alloc_node(LEAF_TAG_TABLE_nt, 0, DS_permanent, nullptr));
}

node* DS__as_node(void* p) { return static_cast<node*>(p); }

// The real leaf holding tag t, made on demand; null when no memory.
LEAF_TAG_TABLE_s* DS__real_leaf(int t)
{
    BRANCH_TAG_TABLE_s*& branch = DS__root->branch[DS__branch_index(t)];
    if (branch == DS__root->null_branch) {
        BRANCH_TAG_TABLE_s* made = DS__new_branch();
        if (made == nullptr) return nullptr;
        DS_log_if_old(DS__as_node(DS__root));
        branch = made;
    }
    LEAF_TAG_TABLE_s*& leaf = branch->leaf[DS__leaf_index(t)];
    if (leaf == DS__root->null_leaf) {
        LEAF_TAG_TABLE_s* made = DS__new_leaf();
        if (made == nullptr) return nullptr;
        DS_log_if_old(DS__as_node(branch));
        leaf = made;
    }
    return leaf;
}

bool DS__enter(int t, node* n)
{
    ERR_hold_scope hold;
    LEAF_TAG_TABLE_s* leaf = DS__real_leaf(t);
    if (leaf == nullptr) return false;
    DS_log_if_old(DS__as_node(leaf));
    leaf->entity[DS__entity_index(t)] = n;
    ++leaf->n_live;
    return true;
}

// Whether a low (or a high) tag can be taken. The ranges are reported as
// met as soon as the tag taken leaves next_low_tag no longer below
// next_high_tag, with the counters as the take leaves them; the last free
// tags are still issued while the report does not unwind (actions held),
// and with no free tag left none is taken, since the next one is a live tag
// of the other range (the report then gives the counters as they stand).
bool DS__space_left(bool low_tag, const char* routine)
{
    const long long low = DS__root->next_low_tag;
    const long long high = DS__root->next_high_tag;
    if (low + 1 < high) return true;
    const bool free_tag = low <= high;
    const long long low_shown = free_tag && low_tag ? low + 1 : low;
    const long long high_shown = free_tag && !low_tag ? high - 1 : high;
    ERR_report("DS", "DS_TAG", routine, ERR_deferred_exception, DS_code_tag, "Next low tag $d, next high tag $d",
               static_cast<int>(low_shown), static_cast<int>(high_shown));
    return free_tag;
}

// Takes the next low or high tag; 0 when the free range is empty. A take
// whose caller has already asked `DS__tag_space_left` (and so made its
// report) does not report the same take again.
int DS__take_tag(bool low, const char* routine, bool reported = false)
{
    if (reported) {
        if (DS__root->next_low_tag > DS__root->next_high_tag) return 0;
    } else if (!DS__space_left(low, routine)) {
        return 0;
    }
    DS_log_if_old(DS__as_node(DS__root));
    const int t = low ? DS__root->next_low_tag++ : DS__root->next_high_tag--;
    if (DS__root->tag_limit < DS__root->next_low_tag)
        ERR_report("DS", "DS_TAG", routine, ERR_deferred_exception, DS_code_tag, "Tag limit $d exceeded",
                   DS__root->tag_limit);
    return t;
}

void DS__refuse(const char* why, int t)
{
    ERR_report("DS", "DS_TAG", "DS__register_tag", ERR_deferred_exception, DS_code_tag, why, t);
}

}  // namespace

void DS__forget_tags() { DS__root = nullptr; }

ROOT_TAG_TABLE_s* DS__init_tags()
{
    ERR_hold_scope hold;
    DS__root = nullptr;
    auto* root = reinterpret_cast<ROOT_TAG_TABLE_s*>(DS_alloc_node(ROOT_TAG_TABLE_nt, 0, DS_permanent, nullptr));
    if (root == nullptr) return nullptr;
    DS__root = root;
    root->null_leaf = DS__new_leaf();
    auto* null_branch =
        reinterpret_cast<BRANCH_TAG_TABLE_s*>(DS_alloc_node(BRANCH_TAG_TABLE_nt, 0, DS_permanent, nullptr));
    for (LEAF_TAG_TABLE_s*& leaf : null_branch->leaf) leaf = root->null_leaf;
    root->null_branch = null_branch;
    for (BRANCH_TAG_TABLE_s*& branch : root->branch) branch = null_branch;
    root->tag_limit = DS_tag_limit_none;
    root->branch[0] = DS__new_branch();
    root->branch[0]->leaf[0] = DS__new_leaf();
    root->next_low_tag = 1;
    root->next_high_tag = DS_highest_high_tag;
    DS__saved_low = 0;
    DS__saved_high = DS_tag_limit_none;
    return root;
}

bool DS__tag_space_left(int type)
{
    if (DS__is_table_type(type) || DS__root == nullptr) return true;
    return DS__space_left(DS_type_has_user_field(type), "DS__alloc_tag");
}

int DS__alloc_tag(node* n, int thread)
{
    DS_node_header* h = DS__header_of(n);
    const int type = DS__header_type(*h);
    if (DS__is_table_type(type)) return 0;
    // Every caller asks `DS__tag_space_left` first, which reports.
    const int t = DS__take_tag(DS_type_has_user_field(type), "DS__alloc_tag", true);
    if (t == 0) return 0;
    if (!DS__enter(t, n)) return 0;
    h->node_tag = t;
    return t;
}

int DS__reserve_tag(bool low)
{
    return DS__take_tag(low, "DS__reserve_tag");
}

ROOT_TAG_TABLE_s* DS__register_tag(node* n, int thread)
{
    DS_node_header* h = DS__header_of(n);
    const int t = h->node_tag;
    if (t <= 0 || t > DS_highest_high_tag) {
        DS__refuse("Tag $d refused: not a tag of 1 to 0x0FFFFFFE", t);
        return nullptr;
    }
    if (DS__node_of_tag_raw(t) != nullptr) {
        DS__refuse("Tag $d refused: already entered", t);
        return nullptr;
    }
    if (!DS__enter(t, n)) return nullptr;
    const int type = DS__header_type(*h);
    const bool low = type == PARTITION_nt ? t < 0x7FFFFFF : DS_type_has_user_field(type);
    if (low && t >= DS__root->next_low_tag) {
        DS_log_if_old(DS__as_node(DS__root));
        DS__root->next_low_tag = t + 1;
    } else if (!low && DS__root->next_high_tag >= t) {
        DS_log_if_old(DS__as_node(DS__root));
        DS__root->next_high_tag = t - 1;
    }
    return DS__root;
}

void DS__free_tag(int t, int thread)
{
    if (t <= 0 || t > DS_highest_high_tag || DS__root == nullptr) return;
    ERR_hold_scope hold;
    BRANCH_TAG_TABLE_s* branch = DS__root->branch[DS__branch_index(t)];
    LEAF_TAG_TABLE_s* leaf = branch->leaf[DS__leaf_index(t)];
    if (leaf == DS__root->null_leaf || leaf->entity[DS__entity_index(t)] == nullptr) return;
    DS_log_if_old(DS__as_node(leaf));
    leaf->entity[DS__entity_index(t)] = nullptr;
    const int was = leaf->n_live--;
    const int low = DS__root->next_low_tag;
    if (was == 1 &&
        (DS__branch_index(t) != DS__branch_index(low) || DS__leaf_index(t) != DS__leaf_index(low))) {
        DS_log_if_old(DS__as_node(branch));
        branch->leaf[DS__leaf_index(t)] = DS__root->null_leaf;
        DS_free(leaf);
    }
}

node* DS__node_of_tag_raw(int t)
{
    if (static_cast<unsigned>(t) > static_cast<unsigned>(DS_tag_limit_none) || DS__root == nullptr) return nullptr;
    return DS__root->branch[DS__branch_index(t)]->leaf[DS__leaf_index(t)]->entity[DS__entity_index(t)];
}

node* DS_node_of_tag(int t)
{
    node* n = DS__node_of_tag_raw(t);
    if (n == nullptr || DS_header_kind(*DS__header_of(n)) == DS_kind_deleted) return nullptr;
    return n;
}

int DS_tag_of_node(const void* n)
{
    const DS_node_header* h = DS__header_of(n);
    const int kind = DS_header_kind(*h);
    if (kind >= DS_kind_workspace && kind <= DS_kind_mark) return 0;  // temporary data has no tag
    return h->node_tag;
}

void DS_swap_tags(node* a, node* b, bool swap_user_fields)
{
    DS_log_if_old(a);
    DS_log_if_old(b);
    DS_node_header* ha = DS__header_of(a);
    DS_node_header* hb = DS__header_of(b);
    const int ta = ha->node_tag;
    const int tb = hb->node_tag;
    {
        ERR_hold_scope hold;
        auto slot = [](int t) -> node*& {
            return DS__root->branch[DS__branch_index(t)]->leaf[DS__leaf_index(t)]->entity[DS__entity_index(t)];
        };
        DS_log_if_old(DS__as_node(DS__root->branch[DS__branch_index(ta)]->leaf[DS__leaf_index(ta)]));
        DS_log_if_old(DS__as_node(DS__root->branch[DS__branch_index(tb)]->leaf[DS__leaf_index(tb)]));
        slot(ta) = b;
        slot(tb) = a;
        ha->node_tag = tb;
        hb->node_tag = ta;
    }
    if (swap_user_fields && DS_user_field_length() > 0) DS__swap_user_fields(ta, tb);
    if (DS_partition_rollback_mode()) {
        for (DS_node_header* h : {ha, hb}) {
            const node* back = DS_node_of_tag(h->partition_tag);
            if (h->partition_tag == 0 || back == nullptr || DS_node_type(back) == PARTITION_nt) continue;
            if (h->chain != nullptr) h->chain->partition_tag = h->node_tag;
        }
    }
}

int DS_highest_tag() { return DS__root->next_low_tag - 1; }

void DS_set_tag_limit(int limit)
{
    DS_log_if_old(DS__as_node(DS__root));
    DS__root->tag_limit = limit == 0 ? DS_tag_limit_none : limit;
}

ROOT_TAG_TABLE_s* DS__tag_table() { return DS__root; }

void DS__set_tag_table(ROOT_TAG_TABLE_s* root) { DS__root = root; }

void DS__save_tag_counters()
{
    DS__saved_low = DS__root->next_low_tag;
    DS__saved_high = DS__root->next_high_tag;
}

ROOT_TAG_TABLE_s* DS__restore_tag_table()
{
    if (DS__root == nullptr || !DS__fr_validate(DS__header_of(DS__root), 12) ||
        !DS_validate(DS__root, ROOT_TAG_TABLE_nt)) {
        ERR_hold_scope hold;
        DS__root = reinterpret_cast<ROOT_TAG_TABLE_s*>(DS__find_node_of_type(ROOT_TAG_TABLE_nt));
    }
    if (DS__root == nullptr) return nullptr;
    if (!DS_partition_rollback_mode()) {
        DS_log_if_old(DS__as_node(DS__root));
        if (DS__saved_low > DS__root->next_low_tag) DS__root->next_low_tag = DS__saved_low;
        if (DS__saved_high < DS__root->next_high_tag) DS__root->next_high_tag = DS__saved_high;
        DS__saved_low = 0;
        DS__saved_high = DS_tag_limit_none;
    }
    const int low = DS__root->next_low_tag;
    BRANCH_TAG_TABLE_s*& branch = DS__root->branch[DS__branch_index(low)];
    if (branch == DS__root->null_branch && (low & 0x3FFFF) != 0) {
        BRANCH_TAG_TABLE_s* made = DS__new_branch();
        if (made != nullptr) {
            DS_log_if_old(DS__as_node(DS__root));
            branch = made;
        }
    }
    if (branch != DS__root->null_branch && branch->leaf[DS__leaf_index(low)] == DS__root->null_leaf &&
        (low & 0xFF) != 0) {
        LEAF_TAG_TABLE_s* made = DS__new_leaf();
        if (made != nullptr) {
            DS_log_if_old(DS__as_node(branch));
            branch->leaf[DS__leaf_index(low)] = made;
        }
    }
    return DS__root;
}

void DS__tag_statistics(int* highest_low, int* live, int* empty_slots)
{
    *highest_low = DS__root ? DS__root->next_low_tag - 1 : 0;
    *live = *empty_slots = 0;
    if (DS__root == nullptr) return;
    int leaves = 0;
    for (BRANCH_TAG_TABLE_s* branch : DS__root->branch) {
        if (branch == DS__root->null_branch) continue;
        for (LEAF_TAG_TABLE_s* leaf : branch->leaf) {
            if (leaf == DS__root->null_leaf) continue;
            ++leaves;
            *live += leaf->n_live;
        }
    }
    *empty_slots = 256 * leaves - *live;
}
