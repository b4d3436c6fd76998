// Points against loop data, loop by loop: the general method of point in
// face. Each loop is tested with the parameter-space loop test on the
// points its cached parameter box cannot exclude; outer loops go first so
// that their boxes discard far points cheaply. A loop can only make points
// outside, so a point that no loop puts outside stays inside.
// Non-separating loops on doubly periodic surfaces are taken in pairs.
//
// Invariants:
// - Only undecided points are selected; a point made outside is decided.
// - Loops still unclassified get their letter from the loop test on the
//   way (logged); a loop parameter box recomputed here is logged by the
//   parameter-box module.
#include "kernel/geometry/qtp.h"

#include "kernel/data/lis.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/res.h"

#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_INSIDE_LOOP";

node* as_node(void* p) { return static_cast<node*>(p); }

struct record_info {
    QTP_loop_data* data;
    char kind;  // the type byte of the loop's PBOX, '?' without one
    interval u;
    interval v;
};

// Per-call state shared by the passes.
struct sub_loop_state {
    int* results;
    unsigned char* decided;
    svec* svecs;
    int n;
    int reversed;
    QTP_loop_data* non_sep[2] = {nullptr, nullptr};
    bool wrap = false;
};

// Whether x lies in [low, high] widened by the angular precision; a null
// bound or a null x does not restrict.
bool within(double x, double low, double high)
{
    const double tol = RES_angular();
    if (x == NULL_DOUBLE) return true;
    if (low != NULL_DOUBLE && x < low - tol) return false;
    if (high != NULL_DOUBLE && x > high + tol) return false;
    return true;
}

bool edge_shared_with_other_loop(LOOP_s* loop)
{
    for (HALFEDGE_s* h : QTP__loop_ring(loop))
        if (QTP__shares_edge_in_face(h, true)) return true;
    return false;
}

void store_letter(LOOP_s* loop, char letter)
{
    if (loop->type == letter) return;
    DS_log_if_old(as_node(loop));
    loop->type = letter;
}

void set_letter_from_qcs(QTP_loop_data* record, QCS_loop_class c, int reversed)
{
    LOOP_s* loop = record->loop;
    switch (c) {
    case QCS_simple_positive: store_letter(loop, reversed ? 'N' : 'P'); break;
    case QCS_simple_negative: store_letter(loop, reversed ? 'P' : 'N'); break;
    case QCS_simple_unsigned: store_letter(loop, edge_shared_with_other_loop(loop) ? '?' : 'U'); break;
    case QCS_winding_positive: store_letter(loop, reversed ? '-' : '+'); break;
    case QCS_winding_negative: store_letter(loop, reversed ? '+' : '-'); break;
    default: break;
    }
}

// (inside the box, point index) for every undecided point examined.
using box_list = std::vector<std::pair<bool, int>>;

void process_sub_loop(sub_loop_state& st, const record_info& rec, bool filter, box_list* boxed)
{
    QTP_loop_data* data = rec.data;
    LOOP_s* loop = data->loop;
    if (data->count == 0) {
        if (loop->type != '?') return;
        HALFEDGE_s* first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) {
            store_letter(loop, 'I');
            return;
        }
        store_letter(loop, 'W');
        if (edge_shared_with_other_loop(loop)) store_letter(loop, '?');
        return;
    }
    std::vector<svec*> selected;
    std::vector<int> indexes;
    for (int i = 0; i < st.n; ++i) {
        if (st.decided[i]) continue;
        bool in_box = true;
        if (filter) {
            const svec& s = st.svecs[i];
            in_box = within(s.u, rec.u.low, rec.u.high) && within(s.v, rec.v.low, rec.v.high);
            if (boxed != nullptr) boxed->emplace_back(in_box, i);
        }
        if (in_box) {
            selected.push_back(&st.svecs[i]);
            indexes.push_back(i);
        }
    }
    if (selected.empty()) return;
    const int m = static_cast<int>(selected.size());
    std::vector<unsigned char> answers(m, 0);
    const bool unclassified = loop->type == '?';
    node* surface = loop->face->surface;
    const QCS_loop_class c =
        QCS_inside_loop_data(answers.data(), selected.data(), data, m, surface, unclassified, true);
    if (unclassified) set_letter_from_qcs(data, c, st.reversed);
    if (c == QCS_single_non_sep) {
        if (st.non_sep[0] == nullptr) st.non_sep[0] = data;
        else if (st.non_sep[1] == nullptr) st.non_sep[1] = data;
        return;
    }
    if ((c >= QCS_simple_positive && c <= QCS_separable) || c == QCS_pair_non_sep) {
        for (int k = 0; k < m; ++k) {
            if (answers[k] != st.reversed) continue;
            st.results[indexes[k]] = QTP_point_outside;
            st.decided[indexes[k]] = 1;
        }
        st.wrap = c == QCS_non_manifold_wrap;
        return;
    }
    ERR_report(module_name, file_label, "process_sub_loop", ERR_mild_internal, 0, "Error return from QCS: $d",
               static_cast<int>(c));
    for (int i = 0; i < st.n; ++i)
        if (!st.decided[i]) st.results[i] = QTP_point_undetermined, st.decided[i] = 1;
}

void inside_non_sep_pair(sub_loop_state& st)
{
    std::vector<svec*> selected;
    std::vector<int> indexes;
    for (int i = 0; i < st.n; ++i)
        if (!st.decided[i]) selected.push_back(&st.svecs[i]), indexes.push_back(i);
    if (selected.empty()) return;
    const int m = static_cast<int>(selected.size());
    std::vector<unsigned char> answers(m, 0);
    node* surface = st.non_sep[0]->loop->face->surface;
    const QCS_loop_class c =
        QCS_inside_loop_pair(answers.data(), selected.data(), m, surface, st.non_sep[0], st.non_sep[1], false, true);
    for (int k = 0; k < m; ++k) {
        const int i = indexes[k];
        if (c == QCS_simple_unsigned || c == QCS_separable) {
            if (answers[k] == st.reversed) st.results[i] = QTP_point_outside, st.decided[i] = 1;
        } else {
            st.results[i] = QTP_point_undetermined;
        }
    }
}

bool any_undecided(const sub_loop_state& st)
{
    for (int i = 0; i < st.n; ++i)
        if (!st.decided[i]) return true;
    return false;
}

}  // namespace

void QTP__inside_sub_loops(int* results, unsigned char* decided, LIST_s* loop_data, svec* svecs, int n, int reversed,
                           bool box_filter)
{
    sub_loop_state st{results, decided, svecs, n, reversed};
    if (!any_undecided(st)) return;
    std::vector<record_info> records;
    int last_outer = -1;
    for (int i = 1; i <= loop_data->list_length; ++i) {
        auto* data = reinterpret_cast<QTP_loop_data*>(LIS_pointer_at(loop_data, i));
        PBOX_s* pbox = data->loop->pbox;
        record_info info{data, pbox != nullptr ? pbox->type : '?', pbox != nullptr ? pbox->u_int : null_interval,
                         pbox != nullptr ? pbox->v_int : null_interval};
        if (info.kind == 'E') last_outer = static_cast<int>(records.size());
        records.push_back(info);
    }
    auto filter_for = [&](const record_info& r) { return box_filter || !r.data->tolerant; };

    // Pass 1: the outer loop, whose box makes far points outside.
    if (last_outer >= 0) {
        box_list boxed;
        const bool filter = filter_for(records[last_outer]);
        process_sub_loop(st, records[last_outer], filter, &boxed);
        if (filter)
            for (const auto& [in_box, i] : boxed)
                if (!in_box && !decided[i]) results[i] = QTP_point_outside, decided[i] = 1;
    }
    // Pass 2: holes.
    for (const record_info& r : records)
        if (r.kind == 'I') process_sub_loop(st, r, filter_for(r), nullptr);
    // Pass 3: loops whose box kind is unknown or only bounds.
    for (record_info& r : records) {
        if (r.kind != '?' && r.kind != '=') continue;
        process_sub_loop(st, r, false, nullptr);
        LOOP_s* loop = r.data->loop;
        FACE_s* face = loop->face;
        const bool only_loop = face->loop == loop && loop->next == nullptr;
        if (!filter_for(r) || !only_loop || loop->type != 'P' || loop->pbox == nullptr) continue;
        for (int i = 0; i < n; ++i) {
            if (results[i] != QTP_point_inside) continue;
            const svec& s = svecs[i];
            if (within(s.u, r.u.low, r.u.high) && within(s.v, r.v.low, r.v.high)) continue;
            interval u = null_interval, v = null_interval;
            QTP_parameter_box(&u, &v, as_node(loop), 1, nullptr);
            if (loop->pbox != nullptr) r.u = loop->pbox->u_int, r.v = loop->pbox->v_int;
            if (loop->pbox != nullptr && loop->pbox->type == 'E') {
                ERR_report(module_name, file_label, "QTP__inside_sub_loops", ERR_warning, 0,
                           "point-in-loop on $=node inconsistent with pbox - using pbox", loop);
                results[i] = QTP_point_outside;
                decided[i] = 1;
            }
        }
    }
    // Pass 4: loop boxes of kind 'P'.
    for (const record_info& r : records) {
        if (r.kind != 'P') continue;
        box_list boxed;
        process_sub_loop(st, r, filter_for(r), &boxed);
        for (const auto& [in_box, i] : boxed)
            if (in_box) decided[i] = 1;
    }
    if (!any_undecided(st)) return;
    if (st.non_sep[0] != nullptr && st.non_sep[1] != nullptr) {
        inside_non_sep_pair(st);
    } else if (st.non_sep[0] != nullptr && !st.wrap) {
        for (int i = 0; i < n; ++i)
            if (!decided[i]) results[i] = QTP_point_undetermined;
    }
}
