// PWL_HOUSEKEEPING: the per-thread cache of approximations on geometry
// nodes, the registration of nodes whose approximations stay cached, the
// notice of changed geometry and the deletion of approximations.
//
// Invariants:
// - A cached record and its blocks live in the frame of the node's cache
//   array; they are freed together when the record leaves the cache.
// - A record handed out from the cache shares its blocks: deleting it
//   frees nothing while the calling thread's slot still holds them.
// - A node without a cache costs the notice one ephemeral lookup: no lock,
//   no allocation.
// - Lock 25 is taken only while kernel threads run.
#include "kernel/facet/pwl.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "PWL";
constexpr const char* file_label = "PWL_HOUSEKEEPING";
constexpr int approx_lock = 25;  // "PWL_approx"
constexpr int curve_cache_chords = 64;

int slot_count() { return PTH_multiprocessing_available ? PTH_worker_count + 1 : 1; }

// A per-thread array of `element` bytes a slot, zeroed and attached to the
// node as `eph_type`.
void* attach_array(node* geometry, int element, int eph_type)
{
    void* array = DS_alloc(element * slot_count(), 2, nullptr);
    std::memset(array, 0, static_cast<std::size_t>(element) * slot_count());
    DS_attach_ephemeral(geometry, array, eph_type);
    return array;
}

bool is_curve(const node* n) { return n != nullptr && DS_type_in_class(DS_node_type(n), CURVE_cl); }

// Frees the blocks of an approximation by its tail.
void free_blocks(const pwl_approximation& a)
{
    if (a.geometry == nullptr) return;
    if (is_curve(a.geometry)) {
        if (a.curve.polyline.points != nullptr) DS_free(a.curve.polyline.points);
        return;
    }
    if (a.surface.points != nullptr) DS_free(a.surface.points);
    if (a.surface.triangles != nullptr) DS_free(a.surface.triangles);
}

// Frees a record that has left the cache, with its blocks.
void free_cached(pwl_approximation* cached)
{
    if (cached == nullptr) return;
    free_blocks(*cached);
    DS_free(cached);
}

pwl_approximation** cache_of(node* geometry)
{
    return static_cast<pwl_approximation**>(DS_find_ephemeral(geometry, PWL_approximation_eph));
}

// The cache array of the node, made when it has none.
pwl_approximation** ensure_cache(node* geometry)
{
    pwl_approximation** cache = cache_of(geometry);
    if (cache == nullptr)
        cache = static_cast<pwl_approximation**>(
            attach_array(geometry, static_cast<int>(sizeof(pwl_approximation*)), PWL_approximation_eph));
    return cache;
}

// A copy of the approximation in a new record, moved with its blocks into
// the frame of the cache array.
pwl_approximation* cached_copy(const pwl_approximation& a, pwl_approximation** cache)
{
    auto* record = static_cast<pwl_approximation*>(DS_alloc(sizeof(pwl_approximation), 2, nullptr));
    *record = a;
    node* place = reinterpret_cast<node*>(cache);
    DS_reincarnate(record, 2, place);
    if (is_curve(a.geometry)) {
        if (a.curve.polyline.points != nullptr) DS_reincarnate(a.curve.polyline.points, 2, place);
    } else {
        if (a.surface.points != nullptr) DS_reincarnate(a.surface.points, 2, place);
        if (a.surface.triangles != nullptr) DS_reincarnate(a.surface.triangles, 2, place);
    }
    return record;
}

}  // namespace

pwl_approximation PWL_empty_curve_approximation()
{
    pwl_approximation a{};
    a.geometry = nullptr;
    a.dtol = 0.0;
    a.curve = {null_interval, nullptr, NULL_DOUBLE, {nullptr, nullptr, 0}};
    return a;
}

pwl_approximation PWL_empty_surface_approximation()
{
    pwl_approximation a{};
    a.geometry = nullptr;
    a.dtol = 0.0;
    const double n = NULL_DOUBLE;
    a.surface = {{{n, n}, {n, n}}, n, n, n, n, n, n, nullptr, nullptr, nullptr, nullptr, 0, NULL_INT, NULL_INT, 0};
    return a;
}

bool PWL_is_curve_approximation(const pwl_approximation* approximation) { return is_curve(approximation->geometry); }

void PWL_register_as_cacher(node* geometry)
{
    if (geometry == nullptr) return;
    PTH_lock_scope lock(approx_lock, module_name, "PWL_register_as_cacher");
    auto* counts = static_cast<int*>(DS_find_ephemeral(geometry, PWL_n_cachers_eph));
    if (counts == nullptr) counts = static_cast<int*>(attach_array(geometry, sizeof(int), PWL_n_cachers_eph));
    int& mine = counts[PTH_self()];
    mine = mine <= 0 ? 1 : mine + 1;
}

void PWL_unregister_as_cacher(node* geometry)
{
    if (geometry == nullptr) return;
    pwl_approximation* taken = nullptr;
    {
        PTH_lock_scope lock(approx_lock, module_name, "PWL_unregister_as_cacher");
        auto* counts = static_cast<int*>(DS_find_ephemeral(geometry, PWL_n_cachers_eph));
        if (counts == nullptr)
            ERR_report(module_name, file_label, "PWL_unregister_as_cacher", ERR_severe, 0,
                       "n_cachers count has become corrupted");
        int& mine = counts[PTH_self()];
        if (mine <= 0)
            ERR_report(module_name, file_label, "PWL_unregister_as_cacher", ERR_exception, 0,
                       "n_cachers count has become zero");
        --mine;
        if (mine > 0) return;
        pwl_approximation** cache = cache_of(geometry);
        if (cache != nullptr && cache[PTH_self()] != nullptr) {
            taken = cache[PTH_self()];
            cache[PTH_self()] = nullptr;
        }
        if (!PTH_thread_system_running) {
            if (cache != nullptr) {
                DS_detach_ephemeral(cache);
                DS_free(cache);
            }
            DS_detach_ephemeral(counts);
            DS_free(counts);
        }
    }
    free_cached(taken);
}

void PWL_notify_modification(node* geometry)
{
    if (geometry == nullptr || DS_find_ephemeral(geometry, PWL_approximation_eph) == nullptr) return;
    pwl_approximation** cache = nullptr;
    {
        PTH_lock_scope lock(approx_lock, module_name, "PWL_notify_modification");
        cache = cache_of(geometry);
        if (cache == nullptr) return;
        DS_detach_ephemeral(cache);
    }
    const int n = slot_count();
    for (int i = 0; i < n; ++i) free_cached(cache[i]);
    DS_free(cache);
}

void PWL_delete_approximation(pwl_approximation* approximation)
{
    if (approximation == nullptr || approximation->geometry == nullptr) return;
    {
        PTH_lock_scope lock(approx_lock, module_name, "PWL_delete_approximation");
        pwl_approximation** cache = cache_of(approximation->geometry);
        const pwl_approximation* mine = cache != nullptr ? cache[PTH_self()] : nullptr;
        if (mine != nullptr) {
            // Blocks shared with the thread's cached record stay with it.
            const bool shared = is_curve(mine->geometry)
                                    ? mine->curve.polyline.points == approximation->curve.polyline.points
                                    : mine->surface.points == approximation->surface.points;
            if (shared) return;
        }
    }
    free_blocks(*approximation);
}

bool PWL__cached_curve(pwl_approximation* out, node* curve, interval request)
{
    PTH_lock_scope lock(approx_lock, module_name, "PWL_approximate_curve");
    pwl_approximation** cache = cache_of(curve);
    const pwl_approximation* mine = cache != nullptr ? cache[PTH_self()] : nullptr;
    if (mine == nullptr) return false;
    const double t = RES_angular();
    if (request.low < mine->curve.range.low - t || request.high > mine->curve.range.high + t) return false;
    *out = *mine;
    return true;
}

bool PWL__cached_surface(pwl_approximation* out, node* surface, uvbox request)
{
    PTH_lock_scope lock(approx_lock, module_name, "PWL_approximate_surface");
    pwl_approximation** cache = cache_of(surface);
    const pwl_approximation* mine = cache != nullptr ? cache[PTH_self()] : nullptr;
    if (mine == nullptr) return false;
    const double t = RES_angular();
    const uvbox& b = mine->surface.parameter_box;
    if (std::fabs(b.u.low - request.u.low) > t || std::fabs(b.u.high - request.u.high) > t ||
        std::fabs(b.v.low - request.v.low) > t || std::fabs(b.v.high - request.v.high) > t)
        return false;
    *out = *mine;
    return true;
}

bool PWL__cache_curve(const pwl_approximation* approximation)
{
    node* curve = approximation->geometry;
    if (curve == nullptr) return false;
    const int type = DS_node_type(curve);
    if ((type != INTERSECTION_nt && type != SP_CURVE_nt) || approximation->curve.polyline.n <= curve_cache_chords)
        return false;
    pwl_approximation* replaced = nullptr;
    {
        PTH_lock_scope lock(approx_lock, module_name, "PWL_approximate_curve");
        pwl_approximation** cache = ensure_cache(curve);
        replaced = cache[PTH_self()];
        cache[PTH_self()] = cached_copy(*approximation, cache);
    }
    free_cached(replaced);
    return true;
}

bool PWL__cache_surface(const pwl_approximation* approximation)
{
    node* surface = approximation->geometry;
    if (surface == nullptr) return false;
    PTH_lock_scope lock(approx_lock, module_name, "PWL_approximate_surface");
    pwl_approximation** cache = ensure_cache(surface);
    if (cache[PTH_self()] != nullptr) return false;
    cache[PTH_self()] = cached_copy(*approximation, cache);
    return true;
}
