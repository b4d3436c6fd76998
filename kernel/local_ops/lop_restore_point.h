// The answer contract of the local operations' entries (lop_restore_point.cpp,
// file label "LOP_RESTORE_POINT"): an answer of success means the body holds
// what was asked; any failure, an error raised inside included, leaves the
// body as it was, names where it failed in the error topology and is
// answered, never unwound out of the entry.
//
// Where no rollback mark stands (the usual case) the entry takes a restore
// point of its own before it changes anything and goes back to it on
// failure. Under a caller's mark (or in partition-rollback mode) it takes
// none, as folding the log would spoil the caller's mark: going back is then
// the caller's own rollback.
#pragma once

#include "kernel/data/ds.h"
#include "kernel/data/ds_restore_point.h"
#include "kernel/local_ops/lop.h"

#include <functional>
#include <vector>

// The entries' restore point is the store's own (kernel/data/ds_restore_point.h).
using LOP_restore_point = DS_restore_point;

// How an entry judges its own answer: failed when the operation answered 1
// or left a state other than 0 (and 15 unless `mild_fails`). An entry that
// answers codes of its own (`coded`: deleting, copying, scribing) has one
// answer of success, `done`, and every other answer is a failure that names
// where. `inner_failure` is the answer to an error caught inside.
struct LOP_answer_rule {
    bool mild_fails = false;
    bool coded = false;
    int done = 0;
    int inner_failure = 1;
};

// Runs the entry's work under the answer contract. `named` are the tags of
// what the call was about (its faces): they name a failure (a state other
// than 0, a caught error, or any failure of a coded entry) when nothing else
// does. An error raised inside is caught (an error that ends the
// session, or an interrupt, is passed on once the body is back); `rd->state`
// then becomes 1. On failure with a restore point the body goes back to it
// and the error topology is carried across: entries that name what the
// undo removed are dropped, and `after_undo` (when given) puts back what
// the caller handed in outside the store (its lists). The operation's
// answer, the rule's `inner_failure` after a caught error.
int LOP_run_under_restore_point(replace_data* rd, const std::vector<int>& named, const std::function<int()>& operation,
                                LOP_answer_rule rule = {}, const std::function<void()>& after_undo = nullptr);

// The caller's lists as they were, put back after an undo: a pointer list
// entry by entry, any other list (which the entries only append to) cut
// back to its length.
class LOP_saved_lists {
public:
    explicit LOP_saved_lists(std::vector<LIST_s*> lists);
    void put_back() const;

private:
    std::vector<LIST_s*> lists_;
    std::vector<std::vector<void*>> entries_;
    std::vector<int> lengths_;
};

// Runs an entry that answers codes of its own (`done` its success) under the
// answer contract, with a record of its own: an error caught inside answers
// `inner_failure`; every failure names where (`named` when nothing else
// does) and, with a restore point, leaves the body and the caller's `lists`
// as they were, after which `after_undo` (when given) clears what the entry
// handed out. The error topology goes to `*err_topol` (a permanent tag list
// the caller frees; null on success) when asked for, else it is freed.
int LOP_run_coded_entry(LIST_s** err_topol, const std::vector<int>& named, std::vector<LIST_s*> lists, int done,
                        int inner_failure, const std::function<int()>& operation,
                        const std::function<void()>& after_undo = nullptr);

// Whether the answer and state of an operation are a failure by the rule.
bool LOP_answer_failed(const replace_data* rd, int result, LOP_answer_rule rule = {});
