// LOP_RESTORE_POINT: the restore point of the local operations' entries and
// the run of an entry under the answer contract (see lop_restore_point.h).
#include "kernel/local_ops/lop_restore_point.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/lis.h"
#include "kernel/model/ds.h"
#include "kernel/model/mod.h"

#include <vector>

namespace {

constexpr const char* module_name = "LOP";
constexpr const char* file_label = "LOP_RESTORE_POINT";

int tag_at(LIST_s* list, int i)
{
    int tag = 0;
    LIS_read_entries(&tag, list, i, 1);
    return tag;
}

void append_tag(LIST_s* list, int tag) { LIS_insert_entries(list, &tag, NULL_INT, 1, LIS_insert_mode); }

bool names_topology(int tag)
{
    node* n = tag != 0 ? DS_node_of_tag(tag) : nullptr;
    if (n == nullptr) return false;
    const int type = DS_node_type(n);
    return type == FACE_nt || type == EDGE_nt || type == VERTEX_nt || type == BODY_nt || type == REGION_nt;
}

// One entry of the error topology, by value: an entity's tag, or the face
// tags of an entry list.
struct entry_copy {
    int tag = 0;
    bool is_list = false;
    std::vector<int> faces;
};

std::vector<entry_copy> copy_of(LIST_s* err_topol)
{
    std::vector<entry_copy> out;
    const int n = err_topol != nullptr ? LIS_length(err_topol) : 0;
    for (int i = 1; i <= n; ++i) {
        entry_copy c;
        c.tag = tag_at(err_topol, i);
        node* entry = c.tag != 0 ? DS_node_of_tag(c.tag) : nullptr;
        if (entry != nullptr && DS_node_type(entry) == LIST_nt) {
            c.is_list = true;
            auto* list = reinterpret_cast<LIST_s*>(entry);
            for (int k = 1; k <= LIS_length(list); ++k) c.faces.push_back(tag_at(list, k));
        }
        out.push_back(std::move(c));
    }
    return out;
}

// The error topology made again from the copies once the store is back at
// the point: entity entries that still name topology, entry lists whose
// faces all survive; null when nothing is left.
LIST_s* rebuilt(const std::vector<entry_copy>& entries)
{
    LIST_s* out = nullptr;
    std::vector<int> entered;
    auto enter = [&](int tag) {
        if (tag == 0) return;
        for (int t : entered)
            if (t == tag) return;
        if (out == nullptr) out = LIS_create(LIS_tag_type, LIS_permanent);
        append_tag(out, tag);
        entered.push_back(tag);
    };
    for (const entry_copy& c : entries) {
        if (!c.is_list) {
            if (names_topology(c.tag)) enter(c.tag);
            continue;
        }
        bool all = !c.faces.empty();
        for (int t : c.faces) all = all && names_topology(t);
        if (!all) continue;
        LIST_s* list = LIS_create(LIS_tag_type, LIS_permanent);
        MOD_attach_to_partition(reinterpret_cast<node*>(list), DS_roll_data()->current_partition);
        for (int t : c.faces) append_tag(list, t);
        enter(DS_tag_of_node(list));
    }
    return out;
}

// Names the listed entities that still live when the error topology names
// nothing.
void name_when_empty(replace_data* rd, const std::vector<int>& named)
{
    if (rd->err_topol != nullptr && LIS_length(rd->err_topol) > 0) return;
    for (int t : named)
        if (names_topology(t)) {
            if (rd->err_topol == nullptr) rd->err_topol = LIS_create(LIS_tag_type, LIS_permanent);
            append_tag(rd->err_topol, t);
        }
}

}  // namespace

bool LOP_answer_failed(const replace_data* rd, int result, LOP_answer_rule rule)
{
    if (rule.coded) return result != rule.done || rd->state != 0;
    if (result == 1) return true;
    if (rd->state == 0) return false;
    return rule.mild_fails || rd->state != 15;
}

int LOP_run_under_restore_point(replace_data* rd, const std::vector<int>& named, const std::function<int()>& operation,
                                LOP_answer_rule rule, const std::function<void()>& after_undo)
{
    LOP_restore_point point;
    bool unwound = false;
    bool pass_on = false;
    ERR_record failure{};
    const bool usable = !ERR_session_unusable();
    const int result = ERR_protect(operation, [&](const ERR_record& r) {
        unwound = true;
        failure = r;
        // An error that ends the session, or an interrupt, is the caller's
        // to see once the body is back (an entry's own trap may have passed
        // a fatal error on as a resignal).
        pass_on = r.error_class == ERR_fatal || r.code == ERR_code_interrupt || (usable && ERR_session_unusable());
        return rule.inner_failure;
    });
    if (unwound && (rd->state == 0 || rd->state == 15)) rd->state = 1;
    if (!unwound && !LOP_answer_failed(rd, result, rule)) {
        point.keep();
        return result;
    }
    if (point.taken()) {
        const std::vector<entry_copy> entries = copy_of(rd->err_topol);
        // The list is a node made since the point: the undo takes it.
        point.undo();
        rd->err_topol = rebuilt(entries);
        rd->first_split_halfedge = nullptr;
        if (after_undo) after_undo();
    }
    // A refusal of the input (answer 1, state 0) names nothing, except for
    // an entry of codes, whose every failure names where.
    if (unwound || rd->state != 0 || rule.coded) name_when_empty(rd, named);
    if (pass_on) {
        ERR_report(module_name, file_label, "LOP_run_under_restore_point", ERR_resignal, failure.code,
                   "resignalling error $d", failure.code);
    }
    if (unwound)
        ERR_report(module_name, file_label, "LOP_run_under_restore_point", ERR_warning, 0,
                   point.taken() ? "local operation failed in $s (code $d); the body is left as it was"
                                 : "local operation failed in $s (code $d); the caller's mark undoes its changes",
                   failure.routine, failure.code);
    return result;
}

LOP_saved_lists::LOP_saved_lists(std::vector<LIST_s*> lists) : lists_(std::move(lists))
{
    for (LIST_s* l : lists_) {
        std::vector<void*> entries;
        const bool pointers = l != nullptr && l->list_type == LIS_pointer_type;
        for (int i = 1; pointers && i <= LIS_length(l); ++i) entries.push_back(LIS_pointer_at(l, i));
        entries_.push_back(std::move(entries));
        lengths_.push_back(LIS_length(l));
    }
}

void LOP_saved_lists::put_back() const
{
    for (std::size_t k = 0; k < lists_.size(); ++k) {
        LIST_s* l = lists_[k];
        if (l == nullptr) continue;
        if (l->list_type != LIS_pointer_type) {
            if (LIS_length(l) > lengths_[k]) LIS_delete_entries(l, lengths_[k] + 1, LIS_length(l) - lengths_[k]);
            continue;
        }
        LIS_clear(l);
        for (void* p : entries_[k]) LIS_append_pointer(l, p);
    }
}

int LOP_run_coded_entry(LIST_s** err_topol, const std::vector<int>& named, std::vector<LIST_s*> lists, int done,
                        int inner_failure, const std::function<int()>& operation,
                        const std::function<void()>& after_undo)
{
    replace_data rd{};
    LOP__init_replace_data(&rd);
    const LOP_saved_lists saved(std::move(lists));
    LOP_answer_rule rule;
    rule.coded = true;
    rule.done = done;
    rule.inner_failure = inner_failure;
    const int result = LOP_run_under_restore_point(&rd, named, operation, rule, [&] {
        saved.put_back();
        if (after_undo) after_undo();
    });
    if (err_topol != nullptr) {
        *err_topol = rd.err_topol;
    } else if (rd.err_topol != nullptr) {
        LIS_free(rd.err_topol);
    }
    return result;
}
