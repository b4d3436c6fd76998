// The intersection-point cache: the last ten points an intersection curve
// was evaluated at, with their svecs on the curve's two surfaces, kept as
// an ephemeral (class 65) on the curve's chart so that later evaluations
// and relaxations start from them.
//
// Invariants:
//  - the occupied entries form a prefix, oldest first; an empty entry has
//    a null t;
//  - an entry is recorded only while the calling thread's `RES_linear`
//    equals the session precision exactly, so that points found under a
//    temporary tolerance never serve later enquiries;
//  - a blocked cache records nothing and answers no lookup.
// With worker threads the per-thread handling runs under lock 30; this
// system runs without workers, so each curve has one cache.
#include "kernel/geometry/qcu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr int lock_p_space = 30;
// Eviction chooses among this many oldest entries.
constexpr int eviction_window = 5;

QCU_intersection_cache* cache_of(INTERSECTION_s* curve, const char* routine)
{
    if (curve == nullptr || curve->chart == nullptr) return nullptr;
    PTH_lock_scope held(lock_p_space, "QCU", routine);
    return static_cast<QCU_intersection_cache*>(DS_find_ephemeral(curve->chart, QCU_cache_ephemeral));
}

void empty_entries(QCU_intersection_cache* cache)
{
    for (QCU_cache_entry& e : cache->entries) {
        e = QCU_cache_entry{};
        e.t = NULL_DOUBLE;
    }
}

QCU_intersection_cache* ensure_cache(INTERSECTION_s* curve, const char* routine)
{
    if (QCU_intersection_cache* cache = cache_of(curve, routine)) return cache;
    PTH_lock_scope held(lock_p_space, "QCU", routine);
    auto* cache = static_cast<QCU_intersection_cache*>(
        DS_alloc(static_cast<int>(sizeof(QCU_intersection_cache)), 2, nullptr));
    cache->blocked = false;
    empty_entries(cache);
    DS_attach_ephemeral(curve->chart, cache, QCU_cache_ephemeral);
    return cache;
}

int occupied(const QCU_intersection_cache* cache)
{
    int n = 0;
    while (n < QCU_cache_size && cache->entries[n].t != NULL_DOUBLE) ++n;
    return n;
}

// Equal, or equal within the relative tie threshold (so values of
// different sign, or zero beside non-zero, never match).
bool same_component(double a, double b)
{
    if (a == b) return true;
    const double small = std::fabs(a) < std::fabs(b) ? a : b;
    const double large = std::fabs(a) < std::fabs(b) ? b : a;
    return std::fabs(1.0 - small / large) <= RES_relative;
}

bool same_point(vector a, vector b)
{
    return same_component(a.x, b.x) && same_component(a.y, b.y) && same_component(a.z, b.z);
}

// The cache when it may answer a lookup.
const QCU_intersection_cache* readable(INTERSECTION_s* curve, const char* routine)
{
    const QCU_intersection_cache* cache = cache_of(curve, routine);
    if (cache == nullptr || cache->blocked || occupied(cache) == 0) return nullptr;
    return cache;
}

bool copy_out(const QCU_cache_entry& e, int index, int* k, double* t, svec* svec1, svec* svec2, vector* derivative)
{
    if (k != nullptr) *k = index;
    if (t != nullptr) *t = e.t;
    if (svec1 != nullptr) *svec1 = e.svec1;
    if (svec2 != nullptr) *svec2 = e.svec2;
    if (derivative != nullptr) *derivative = e.derivative;
    return true;
}

}  // namespace

void QCU_block_cache(INTERSECTION_s* curve)
{
    if (curve == nullptr || curve->chart == nullptr) return;
    QCU_intersection_cache* cache = ensure_cache(curve, "QCU_block_cache");
    empty_entries(cache);
    cache->blocked = true;
}

void QCU_unblock_cache(INTERSECTION_s* curve)
{
    if (QCU_intersection_cache* cache = cache_of(curve, "QCU_unblock_cache")) cache->blocked = false;
}

void QCU_delete_cache(INTERSECTION_s* curve)
{
    QCU_intersection_cache* cache = cache_of(curve, "QCU_delete_cache");
    if (cache == nullptr) return;
    DS_detach_ephemeral(cache);
    DS_free(cache);
}

void QCU_cache_intersection(INTERSECTION_s* curve, int region, int key, double t, const svec* svec1,
                            const svec* svec2, vector derivative, vector rel_start)
{
    if (curve == nullptr || curve->chart == nullptr) return;
    if (RES_linear() != RES_session_linear()) return;
    if (svec1 == nullptr || svec2 == nullptr || svec1->surface != curve->surface[0] ||
        svec2->surface != curve->surface[1])
        return;
    QCU_intersection_cache* cache = ensure_cache(curve, "QCU_cache_intersection");
    if (cache->blocked) return;
    const int n = occupied(cache);
    for (int i = 0; i < n; ++i) {
        QCU_cache_entry& e = cache->entries[i];
        if (!same_point(e.svec1.pvec, svec1->pvec)) continue;
        if (!vector_is_null(derivative) && vector_is_null(e.derivative)) e.derivative = derivative;
        if (!vector_is_null(rel_start) && vector_is_null(e.rel_start)) e.rel_start = rel_start;
        return;
    }
    int slot = n;
    if (n == QCU_cache_size) {
        int victim = 0;
        for (int i = 1; i < eviction_window; ++i)
            if (cache->entries[i].use_count < cache->entries[victim].use_count) victim = i;
        if (victim != 0) {
            std::swap(cache->entries[0], cache->entries[victim]);
            cache->entries[victim].use_count -= cache->entries[victim].use_count / 10;
        }
        for (int i = 0; i + 1 < QCU_cache_size; ++i) cache->entries[i] = cache->entries[i + 1];
        slot = QCU_cache_size - 1;
    }
    QCU_cache_entry& e = cache->entries[slot];
    e.t = t;
    e.svec1 = *svec1;
    e.svec2 = *svec2;
    e.derivative = derivative;
    e.rel_start = rel_start;
    e.region = region;
    e.key = key;
    e.use_count = 0;
}

void QCU_increment_cache(INTERSECTION_s* curve, int k)
{
    QCU_intersection_cache* cache = cache_of(curve, "QCU_increment_cache");
    if (cache == nullptr || cache->blocked || k < 0 || k >= QCU_cache_size) return;
    cache->entries[k].use_count += 1;
}

bool QCU_closest_cached_svecs(INTERSECTION_s* curve, vector point, int* k, double* t, svec* svec1, svec* svec2,
                              vector* derivative)
{
    const QCU_intersection_cache* cache = readable(curve, "QCU_closest_cached_svecs");
    if (cache == nullptr) return false;
    int best = -1;
    double nearest = 0.0;
    for (int i = 0; i < occupied(cache); ++i) {
        const vector d = cache->entries[i].svec1.pvec - point;
        const double distance = dot(d, d);
        if (best < 0 || distance < nearest) best = i, nearest = distance;
    }
    return copy_out(cache->entries[best], best, k, t, svec1, svec2, derivative);
}

bool QCU_closest_parm_cached_svecs(INTERSECTION_s* curve, double t, int region, int key, int* k, double* t_out,
                                   svec* svec1, svec* svec2, vector* derivative)
{
    const QCU_intersection_cache* cache = readable(curve, "QCU_closest_parm_cached_svecs");
    if (cache == nullptr) return false;
    int best = -1;
    double nearest = 0.0;
    for (int i = 0; i < occupied(cache); ++i) {
        const QCU_cache_entry& e = cache->entries[i];
        if (region != QCU_between && (e.region != region || e.key != key)) continue;
        const double distance = std::fabs(e.t - t);
        if (best < 0 || distance < nearest) best = i, nearest = distance;
    }
    if (best < 0) return false;
    return copy_out(cache->entries[best], best, k, t_out, svec1, svec2, derivative);
}

bool QCU_closest_rel_cached_svecs(INTERSECTION_s* curve, vector point, vector* rel_start, int* k, double* t,
                                  svec* svec1, svec* svec2, vector* derivative)
{
    const QCU_intersection_cache* cache = readable(curve, "QCU_closest_rel_cached_svecs");
    if (cache == nullptr) return false;
    int best = -1;
    double nearest = 0.0;
    for (int i = 0; i < occupied(cache); ++i) {
        // An entry without a start point holds the null vector there, which
        // lies very far from any point of the model.
        const vector d = cache->entries[i].rel_start - point;
        const double distance = dot(d, d);
        if (best < 0 || distance < nearest) best = i, nearest = distance;
    }
    if (rel_start != nullptr) *rel_start = cache->entries[best].rel_start;
    return copy_out(cache->entries[best], best, k, t, svec1, svec2, derivative);
}
