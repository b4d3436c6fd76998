// DS traversal: walks of the node graph with the header's traversal bits,
// and traversal copy of a node graph with twins.
//
// Eight traversal bits are shared by all kernel threads: a bit belongs to the
// thread that claimed it, and one thread nests at most 6 claims.
#pragma once

#include "kernel/data/ds.h"

#include <exception>

// Bit argument of `DS_traverse`: claim a new bit, or use the calling
// thread's innermost bit (claiming one when it holds none).
inline constexpr int DS_traverse_new_bit = -1;
inline constexpr int DS_traverse_current_bit = -32764;

// Callback codes of a walk: mark the node and follow its pointers; mark it
// but do not follow; neither mark nor follow.
inline constexpr int DS_traverse_follow = 0;
inline constexpr int DS_traverse_stop = 1;
inline constexpr int DS_traverse_skip = 2;

// Decision codes of traversal copy: copy the node; keep (share) it; skip it
// (reference it as null and ask again at the next reference); drop it
// (reference it as null everywhere).
inline constexpr int DS_copy_decide_copy = 0;
inline constexpr int DS_copy_decide_keep = 1;
inline constexpr int DS_copy_decide_skip = 2;
inline constexpr int DS_copy_decide_drop = 3;

// A walk callback: the node, the node it was reached from (null for the
// root) and the pass's data; answers a callback code (ignored when clearing).
using DS_traverse_fn = int (*)(node* n, node* from, void* data);
// The decide callback of traversal copy: answers a decision code.
using DS_copy_decide_fn = int (*)(node* n, node* from, void* data);
// Called after a copy for each copy and its source.
using DS_copy_after_fn = void (*)(node* copy, node* source, void* data);

// Claims the lowest free traversal bit for the calling thread and answers
// it. A seventh nested claim is reported (class 4) and answers the depth
// (5) without claiming; with all 8 bits taken raises "no free slots".
int DS_traverse_start();

// Releases the calling thread's innermost bit; answers the depth before.
int DS_traverse_end();

// The calling thread's innermost bit (-1 when it holds none).
int DS_traverse_current();

// The calling thread's nesting depth: -1 when it holds no bit, else 0 to 5.
int DS_traverse_depth();

// Sets or clears traversal bit `bit` (0 to 7, or -32764 for the current
// bit) on a node; a bad bit is reported (class 4) and changes nothing.
void DS_traverse_set(node* n, int bit);
void DS_traverse_unset(node* n, int bit);

// Whether bit `bit` is set on the node (pure; -32764 for the current bit).
bool DS_traverse_is_set(const node* n, int bit);

// Walks the graph from `root` twice: marking with `mark_fn` and `mark_data`,
// then clearing with `clear_fn` and `clear_data`; ephemeral rings are
// followed when `follow_ephemerals`. False when corrupt nodes were found or
// the bit is out of range (reported).
bool DS_traverse(node* root, DS_traverse_fn mark_fn, DS_traverse_fn clear_fn, bool follow_ephemerals,
                 void* mark_data, void* clear_data, int bit);

// Whether the caller of `DS_traverse_kept_marks` has taken a node already.
using DS_traverse_marked_fn = bool (*)(const node* n, void* data);

// The marking pass of `DS_traverse` (ephemeral rings not followed) with the
// marks kept by the caller instead of a header bit, so that no clearing pass
// is needed and no bit is claimed: `marked` must answer true for every node
// that `fn` answered follow or stop for in this walk, and may answer true
// for a node the walk is to pass by as `fn` would skip it. The nodes are met
// in the order of `DS_traverse`. False when corrupt nodes were found.
bool DS_traverse_kept_marks(node* root, DS_traverse_fn fn, DS_traverse_marked_fn marked, void* data);

// Clears `bit` and every copy state on every allocation of the node and
// workspace domains.
void DS__traverse_clear_bit(int bit);

// Copies the node graph reachable from `root` as `decide` says node by node
// and rebuilds the copies' ephemeral rings; `after` is called for each copy
// and its source. Answers the root's twin: its copy, the root itself, or
// null. Refused (class 4, null) while kernel threads run.
node* DS_traverse_copy(node* root, DS_copy_decide_fn decide, DS_copy_after_fn after, bool follow_ephemerals,
                       void* decide_data, void* after_data);

// For the node store's repair after an error (`DS_check_all`): frees every
// traversal slot and per-thread stack, clears the marked-node counters, the
// traversal-copy state and its running flag.
void DS__traverse_reset();

// Whether a traversal copy is running (or was cut short by an error).
bool DS__traverse_copy_running();

// For `DS_make_permanent`: counts one more node for each bit set in `bits`
// (the node's traversal byte) whose mark was carried over.
void DS__traverse_count_carried(int bits);

// The marked-node counter of a bit.
int DS__traverse_carried(int bit);

// Claims a traversal bit for one scope and gives it back on every exit. A
// walk that clears its own marks may call `end` to give the bit back early. A
// scope left by an unwind without `end` first clears the bit on every node,
// since the marks the walk set are unknown there. `claimed` is false when the
// claim was refused (too many nested claims, reported by `DS_traverse_start`);
// a refused claim releases nothing.
class DS_traverse_scope {
public:
    DS_traverse_scope()
        : depth_(DS_traverse_depth()), bit_(DS_traverse_start()), exceptions_(std::uncaught_exceptions())
    {
    }
    ~DS_traverse_scope()
    {
        if (!claimed()) return;
        if (std::uncaught_exceptions() > exceptions_) DS__traverse_clear_bit(bit_);
        DS_traverse_end();
    }
    DS_traverse_scope(const DS_traverse_scope&) = delete;
    DS_traverse_scope& operator=(const DS_traverse_scope&) = delete;

    bool claimed() const { return !ended_ && DS_traverse_depth() > depth_; }
    int bit() const { return bit_; }
    // Releases the bit; the caller has cleared every mark it set.
    void end()
    {
        if (claimed()) DS_traverse_end();
        ended_ = true;
    }

private:
    int depth_;
    int bit_;
    int exceptions_;
    bool ended_ = false;
};
