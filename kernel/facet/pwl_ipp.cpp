// PWL_IPP: the intersection of two polyline approximations of curves. One
// call sets up the tolerances and the search box, runs the chords phase
// (close chord pairs become hits) and the merge phase (hits become
// regions, each handed to the caller's callback), and, when nothing came
// of hits that were found, checks a few of them against the curves and
// runs both phases once more with tripled tolerances.
//
// Invariants:
// - The hits live in 8192-byte blocks of the caller's result list, 128 to
//   a block; a second run of the chords phase reuses the blocks from the
//   first. Nothing else outlives the call, an unwind included.
// - The first chords phase runs at the session's linear precision; the
//   calling thread's `RES_linear` is back on every exit.
// - There is at most one retry.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_IPP";

// Near misses looked at before a retry is decided.
constexpr int near_misses_checked = 5;

double offset_position(double s, int chord) { return s == NULL_DOUBLE ? NULL_DOUBLE : s + chord; }

// The block for hit number `count` of the pool: reused when the list holds
// it, else taken as workspace beside the list's first block.
pwl_ipp_hit* block_for(pwl_ipp_pool* pool, int count)
{
    const int index = count / PWL_ipp_hits_per_block + 1;
    const int held = pool->list->list_length;
    if (index <= held) return reinterpret_cast<pwl_ipp_hit*>(LIS_pointer_at(pool->list, index));
    void* block = DS_alloc(PWL_ipp_block_bytes, 2, nullptr);
    if (held > 0) DS_reincarnate(block, 2, LIS_pointer_at(pool->list, 1));
    LIS_append_pointer(pool->list, block);
    return static_cast<pwl_ipp_hit*>(block);
}

// The position on an approximation that a hit stands for there.
double checked_position(double single, double start, double end)
{
    return single != NULL_DOUBLE ? single : 0.5 * (start + end);
}

// Whether the polyline point at the position relaxes onto its curve.
bool relaxes_onto_curve(const pwl_approximation* approximation, double s)
{
    cvec on_curve{};
    return PWL_cvec_at_poly_parm(&on_curve, approximation, PWL__ipp_parm_at(&approximation->curve.polyline, s),
                                 nullptr) != 0;
}

}  // namespace

int PWL__ipp_chord_of(const pwl_full_polyline* polyline, double s)
{
    const int n = polyline->n;
    if (n <= 0 || !(s > 0.0)) return 0;
    if (s >= n) return n - 1;
    return static_cast<int>(s);
}

vector PWL__ipp_point_at(const pwl_full_polyline* polyline, double s)
{
    const int n = polyline->n;
    const vector* P = polyline->points;
    if (n <= 0 || !(s > 0.0)) return P[0];
    if (s >= n) return P[n];
    const int i = static_cast<int>(s);
    return P[i] + (s - i) * (P[i + 1] - P[i]);
}

double PWL__ipp_parm_at(const pwl_full_polyline* polyline, double s)
{
    if (s == NULL_DOUBLE) return NULL_DOUBLE;
    const int n = polyline->n;
    const double* t = polyline->parameters;
    if (n <= 0 || !(s > 0.0)) return t[0];
    if (s >= n) return t[n];
    const int i = static_cast<int>(s);
    return t[i] + (s - i) * (t[i + 1] - t[i]);
}

void PWL__ipp_add_hit(pwl_ipp_pool* pool, const pwl_ipp_hit* hit, int i, int j)
{
    pwl_ipp_hit* block = block_for(pool, pool->count);
    pwl_ipp_hit* h = block + pool->count % PWL_ipp_hits_per_block;
    h->s1_start = offset_position(hit->s1_start, i);
    h->s2_start = offset_position(hit->s2_start, j);
    h->s1 = offset_position(hit->s1, i);
    h->s2 = offset_position(hit->s2, j);
    h->s1_end = offset_position(hit->s1_end, i);
    h->s2_end = offset_position(hit->s2_end, j);
    h->within = hit->within;
    h->code = hit->code;
    h->next = nullptr;
    if (pool->count == 0)
        pool->head = h;
    else
        pool->last->next = h;
    pool->last = h;
    ++pool->count;
}

int PWL_ipp_intersect(void* data, PWL_ipp_callback callback, LIST_s* results, const pwl_approximation* approximation_1,
                      const pwl_approximation* approximation_2, const pwl_ipp_control* control, double end_tolerance_1,
                      double end_tolerance_2, const box* search_box)
{
    double tolerance = RES_linear() + approximation_1->dtol + approximation_2->dtol;
    double e1 = end_tolerance_1 == NULL_DOUBLE ? tolerance : end_tolerance_1;
    double e2 = end_tolerance_2 == NULL_DOUBLE ? tolerance : end_tolerance_2;

    box search = RES_size_box();
    if (search_box != nullptr && search_box->x.low != NULL_DOUBLE) {
        const double widen = std::max({e1, e2, tolerance});
        search = *search_box;
        for (interval* axis : {&search.x, &search.y, &search.z}) {
            axis->low -= widen;
            axis->high += widen;
        }
    }

    pwl_ipp_pool pool{results, 0, nullptr, nullptr};
    pwl_ipp_hit* first_found = nullptr;
    {
        const RES_linear_scope session_resolution(RES_session_linear());
        if (session_resolution.accepted())
            first_found = PWL__ipp_intersect_all_chords(&pool, approximation_1, approximation_2, control, search,
                                                        tolerance, e1, e2);
    }
    pwl_ipp_hit* head = first_found;
    bool dropped = false;
    const int code = PWL__ipp_merge(data, callback, &dropped, &head, approximation_1, approximation_2, control,
                                    tolerance, search);
    if (first_found == nullptr || code != PWL_ipp_none || dropped || control->mode == PWL_ipp_in_view) return code;

    // Hits that came to nothing: are the polylines where the curves are?
    bool suspicious = false;
    int looked_at = 0;
    for (const pwl_ipp_hit* h = first_found; h != nullptr && looked_at < near_misses_checked; h = h->next) {
        ++looked_at;
        if (!relaxes_onto_curve(approximation_1, checked_position(h->s1, h->s1_start, h->s1_end)) ||
            !relaxes_onto_curve(approximation_2, checked_position(h->s2, h->s2_start, h->s2_end))) {
            suspicious = true;
            break;
        }
    }
    if (!suspicious) return PWL_ipp_none;

    ERR_report(module_name, file_label, "suspicious", ERR_mild_internal, 0, "Polylines wrong at near miss: try again");
    tolerance *= 3.0;
    e1 *= 3.0;
    e2 *= 3.0;
    head = PWL__ipp_intersect_all_chords(&pool, approximation_1, approximation_2, control, search, tolerance, e1, e2);
    dropped = false;
    return PWL__ipp_merge(data, callback, &dropped, &head, approximation_1, approximation_2, control, tolerance,
                          search);
}

LIST_s* PWL_ipp_new_list() { return LIS_create(LIS_pointer_type, LIS_temporary); }

void PWL_ipp_delete(LIST_s* results)
{
    if (results == nullptr) return;
    const int n = results->list_length;
    for (int k = 1; k <= n; ++k)
        if (node* block = LIS_pointer_at(results, k)) DS_free(block);
    LIS_free(results);
}
