// DIS_EDGE_DEVIATION: the deviation summary of two edges.
//
// The deviation chain of the two edges' tolerant bounded curves is made
// between two temporary marks; its first two records are copied into
// summary records made after the second mark, and everything between the
// marks (the curves' ends, the chain and its samples) is released. A
// summary record is one block with its four tol_cvecs; its samples are a
// separate block.
#include "kernel/check/dis.h"

#include "kernel/data/ds.h"
#include "kernel/geometry/qtp.h"

#include <algorithm>

namespace {

// A summary record with storage for the four tol_cvecs it points at.
struct summary_block {
    DIS_edge_deviation_record record;
    tol_cvec ends[4];
};

// The end-use flag of an edge: set when asked for and both its ends are at
// one vertex.
bool ends_used(EDGE_s* edge, bool closed_ends)
{
    if (!closed_ends) return false;
    const HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return false;
    return h->vertex != nullptr && h->vertex == h->other->vertex;
}

// `from` copied into `storage`; null stays null.
tol_cvec* copy_end(tol_cvec* storage, const tol_cvec* from)
{
    if (from == nullptr) return nullptr;
    *storage = *from;
    return storage;
}

DIS_edge_deviation_record* summary_of(const DIS_deviation* r, bool use_ends_1, bool use_ends_2)
{
    auto* block = static_cast<summary_block*>(DS_alloc(static_cast<int>(sizeof(summary_block)), 2, nullptr));
    DIS_edge_deviation_record* s = &block->record;
    s->status = r->status >= DIS_dev_sampled && r->status <= DIS_dev_no_piece ? r->status : DIS_dev_failed;
    s->start_1 = copy_end(&block->ends[0], r->start_1);
    s->start_2 = copy_end(&block->ends[1], r->start_2);
    s->end_1 = copy_end(&block->ends[2], r->end_1);
    s->end_2 = copy_end(&block->ends[3], r->end_2);
    s->reversed = r->reversed;
    s->kind_1 = r->kind_1;
    s->kind_2 = r->kind_2;
    // The pieces rebuilt on the copies, in the same way the chain built them.
    s->piece_1 = {s->start_1, s->kind_1 == DIS_piece_point ? s->start_1 : s->end_1, r->piece_1.mid_tol};
    tol_cvec* first_2 = s->reversed ? s->end_2 : s->start_2;
    tol_cvec* last_2 = s->reversed ? s->start_2 : s->end_2;
    s->piece_2 = {first_2, s->kind_2 == DIS_piece_point ? first_2 : last_2, r->piece_2.mid_tol};
    if (s->kind_1 == DIS_piece_none) s->piece_1 = {nullptr, nullptr, r->piece_1.mid_tol};
    if (s->kind_2 == DIS_piece_none) s->piece_2 = {nullptr, nullptr, r->piece_2.mid_tol};
    s->samples = nullptr;
    s->n_samples = 0;
    if (r->n_samples > 0 && r->samples != nullptr) {
        s->samples = static_cast<DIS_deviation_sample*>(
            DS_alloc(static_cast<int>(sizeof(DIS_deviation_sample)) * r->n_samples, 2, nullptr));
        std::copy(r->samples, r->samples + r->n_samples, s->samples);
        s->n_samples = r->n_samples;
    }
    s->use_ends_1 = use_ends_1;
    s->use_ends_2 = use_ends_2;
    s->next = nullptr;
    return s;
}

// Clears the store back to the first mark unless released: on an unwind
// nothing made here survives.
class marks_scope {
public:
    marks_scope() : first_(DS_temp_mark()) {}
    ~marks_scope()
    {
        if (first_ != nullptr) DS_temp_clear(first_);
    }
    marks_scope(const marks_scope&) = delete;
    marks_scope& operator=(const marks_scope&) = delete;
    // Releases everything from the first mark to `last` inclusive.
    void release_up_to(node* last)
    {
        DS_temp_clear_between(first_, last, 1, nullptr, 0);
        first_ = nullptr;
    }

private:
    node* first_;
};

}  // namespace

DIS_edge_deviation_record* DIS_edge_deviation(EDGE_s* edge_1, EDGE_s* edge_2, int sample_count, double tolerance,
                                              bool closed_ends)
{
    marks_scope marks;
    DIS_deviation_options options{sample_count, tolerance, 0.0, ends_used(edge_1, closed_ends),
                                  ends_used(edge_2, closed_ends)};
    tol_bounded_curve curves[2]{};
    bool sense = true;
    const bool made_1 = QTP_tol_bcurve_of_edge(&curves[0], &sense, nullptr, nullptr, edge_1, true) != nullptr;
    const bool made_2 = QTP_tol_bcurve_of_edge(&curves[1], &sense, nullptr, nullptr, edge_2, true) != nullptr;
    DIS_deviation* chain = nullptr;
    DIS_deviation failed{};
    if (made_1 && made_2 && curves[0].start != nullptr && curves[0].end != nullptr && curves[1].start != nullptr &&
        curves[1].end != nullptr) {
        chain = DIS_curve_deviation(&curves[0], &curves[1], &options);
    } else {
        failed.status = DIS_dev_failed;
        failed.kind_1 = failed.kind_2 = DIS_piece_none;
        failed.piece_1.mid_tol = failed.piece_2.mid_tol = NULL_DOUBLE;
        chain = &failed;
    }
    node* last = DS_temp_mark();
    DIS_edge_deviation_record* head = summary_of(chain, options.use_ends_1, options.use_ends_2);
    if (chain->next != nullptr) head->next = summary_of(chain->next, options.use_ends_1, options.use_ends_2);
    if (chain != &failed) DIS_free_deviation(chain);
    marks.release_up_to(last);
    return head;
}

bool DIS_free_edge_deviation(DIS_edge_deviation_record* head)
{
    DIS_edge_deviation_record* r = head;
    for (int guard = 0; r != nullptr && guard < 1000; ++guard) {
        DIS_edge_deviation_record* next = r->next;
        if (r->samples != nullptr) DS_free(r->samples);
        r->samples = nullptr;
        r->n_samples = 0;
        if (r != head) DS_free(r);
        r = next;
    }
    if (head != nullptr) head->next = nullptr;
    return true;
}
