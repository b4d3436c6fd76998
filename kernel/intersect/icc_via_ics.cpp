// Results of the curve/curve methods at the ends of the pieces: an end of
// one piece that lies on the other is merged into a result that already
// holds it (or the stretch leading to it), or becomes a result of its own.
//
// Invariants: records are unlinked and freed only after the first record
// that takes the end; the count given by the caller follows every record
// added or dropped.
#include "kernel/intersect/icc.h"

#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

double snapped(double d) { return std::fabs(d) < RES_small ? 0.0 : d; }

bool within_linear(vector p, vector q)
{
    const vector d{snapped(p.x - q.x), snapped(p.y - q.y), snapped(p.z - q.z)};
    return dot(d, d) <= RES_linear_squared();
}

// Whether the record already holds the end: its point on the end's own
// curve is the end, or the stretch from it to the end lies on the other
// curve.
bool record_holds_end(const ICC_result* record, const cvec* end, const cvec* other_start, bool is_start, bool on_first)
{
    const cvec* own = on_first ? record->cvec_1 : record->cvec_2;
    if (own == nullptr) return false;
    if (within_linear(own->pvec, end->pvec)) return true;
    const int code = is_start ? COI_cvecs_curve_apprx(end, own, other_start->curve)
                              : COI_cvecs_curve_apprx(own, end, other_start->curve);
    return code == 0 || code == 1;
}

}  // namespace

bool ICC__add_end_contact(int* count, ICC_result* results, const cvec* end, const cvec* other_start,
                          const cvec* other_end, bool is_start, bool on_first)
{
    cvec found{};
    if (!COI_pvec_cvecs(&found, end->pvec, other_start, other_end, NULL_DOUBLE)) return false;
    bool matched = false;
    ICC_result* previous = nullptr;
    ICC_result* record = results->cvec_1 != nullptr ? results : nullptr;
    while (record != nullptr) {
        ICC_result* next = record->next;
        if (record_holds_end(record, end, other_start, is_start, on_first)) {
            if (!matched) {
                matched = true;
                if (on_first) {
                    record->at_ends = record->at_ends == 2 || record->at_ends == 3 ? 3 : 1;
                } else {
                    record->at_ends = record->at_ends == 1 || record->at_ends == 3 ? 3 : 2;
                }
            } else if (previous != nullptr) {
                previous->next = next;
                DS_free(record->cvec_1);
                DS_free(record->cvec_2);
                DS_free(record);
                --*count;
                record = next;
                continue;
            }
        }
        previous = record;
        record = next;
    }
    if (matched) return true;
    const bool at_other_end = within_linear(found.pvec, other_start->pvec) || within_linear(found.pvec, other_end->pvec);
    const int at_ends = at_other_end ? 3 : on_first ? 1 : 2;
    if (on_first) {
        ICC_add_result(results, end, &found, at_ends, 4, 4, 4);
    } else {
        ICC_add_result(results, &found, end, at_ends, 4, 4, 4);
    }
    ++*count;
    return true;
}
