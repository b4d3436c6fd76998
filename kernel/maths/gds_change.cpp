// Change notification of geometry nodes: `GDS_change` drops the cached
// values that a change of a given kind makes stale, by node type, so that
// their owners work them out again on the next enquiry, and tells the
// polyline caches of the node that it changed.
//
// Invariants: a dropped real holds the null double, a dropped letter "?",
// a dropped cached node is freed and its pointer null; every store into a
// permanent node is logged first; each lock is taken only while kernel
// threads run, around its one step. Change kinds: 0 nothing but the
// type-specific drops listed with it (no notification), 1 rebuilt in place,
// 2 curve extended, 3 B-surface extended, 4 notification only, 5 general
// change of shape, 6 about to be deleted, 7 transformed.
#include "kernel/data/gds_copy.h"
#include "kernel/facet/pwl.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/base/pth.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/qsu.h"

#include <initializer_list>

namespace {

// Ephemeral classes of cached data dropped here (the B-surface's regional
// scale record, class 60, is QSU_bend_ephemeral).
constexpr int swept_spun_ephemeral = 59;
constexpr int surface_range_ephemeral = 61;

// Locks of the steps below.
constexpr int lock_degeneracies = 29;
constexpr int lock_scale_ephemeral = 31;
constexpr int lock_swept_spun_ephemeral = 37;
constexpr int lock_range_ephemeral = 38;

class lock_scope {
public:
    explicit lock_scope(int n) : n_(PTH_thread_system_running ? n : -1)
    {
        if (n_ >= 0) PTH_get_lock(n_, "GDS", "GDS_change", -1);
    }
    ~lock_scope()
    {
        if (n_ >= 0) PTH_free_lock(n_);
    }
    lock_scope(const lock_scope&) = delete;
    lock_scope& operator=(const lock_scope&) = delete;

private:
    int n_;
};

bool kind_in(int kind, std::initializer_list<int> kinds)
{
    for (int k : kinds) {
        if (k == kind) return true;
    }
    return false;
}

template <class T>
void log_node(T* n)
{
    DS_log_if_old(reinterpret_cast<node*>(n));
}

int type_of(const void* n) { return DS_node_type(n); }

void free_ephemeral(node* n, int eph_class, int lock)
{
    lock_scope held(lock);
    DS_free_any_ephemeral(n, eph_class);
}

// The regional-scale ephemeral of a B-surface owns two blocks of control-net
// bends besides itself: all three go.
void free_bend_ephemeral(node* surface)
{
    lock_scope held(lock_scale_ephemeral);
    auto* record = static_cast<QSU_bend_record*>(DS_find_ephemeral(surface, QSU_bend_ephemeral));
    if (record == nullptr) return;
    if (record->u_bends != nullptr) DS_free(record->u_bends);
    if (record->v_bends != nullptr) DS_free(record->v_bends);
    DS_free(record);
}

void reset_offset_surface(OFFSET_SURF_s* offset)
{
    log_node(offset);
    offset->uint = null_interval;
    offset->vint = null_interval;
    offset->u_start = '?';
    offset->u_end = '?';
    offset->v_start = '?';
    offset->v_end = '?';
}

// Calls `fn` with each geometry that depends on `geometry` (its ring of
// geometric owners).
template <class Fn>
void for_each_owner(GEOMETRIC_OWNER_s* ring, Fn fn)
{
    if (ring == nullptr) return;
    GEOMETRIC_OWNER_s* record = ring;
    do {
        fn(record->owner);
        record = record->next;
    } while (record != nullptr && record != ring);
}

// Resets the offsets of `surface` after a change of the given kind; a change
// of shape (kinds 1, 2, 5, 6) also drops their subdivision trees, whose leaf
// boxes and points were taken from the old base.
void reset_offsets_of(node* surface, GEOMETRIC_OWNER_s* ring, int kind)
{
    for_each_owner(ring, [surface, kind](node* owner) {
        if (owner != nullptr && type_of(owner) == OFFSET_SURF_nt) {
            auto* offset = reinterpret_cast<OFFSET_SURF_s*>(owner);
            if (offset->surface == surface) {
                reset_offset_surface(offset);
                if (kind_in(kind, {1, 2, 5, 6})) CNS_delete_surface_tree(owner, nullptr, 0);
            }
        }
    });
}

void change_offset_surface(OFFSET_SURF_s* s, int kind)
{
    if (kind_in(kind, {1, 2, 3, 5})) reset_offset_surface(s);
    if (kind_in(kind, {1, 2, 5, 6})) CNS_delete_surface_tree(reinterpret_cast<node*>(s), nullptr, 0);
}

// Frees a cached form node and marks its letter to be found again.
void drop_form(node*& form, char& letter)
{
    if (form != nullptr) DS_free(form);
    form = nullptr;
    letter = '?';
}

void change_analytic_form(SURFACE_DATA_s* data, int kind, bool u_or_v_start_periodic)
{
    if (kind_in(kind, {2, 3})) {
        if (data->analytic_form != nullptr) {
            const char letter = data->analytic_form_type;
            const bool kept = letter == 'P' || (letter == 'C' && u_or_v_start_periodic);
            if (!kept) drop_form(data->analytic_form, data->analytic_form_type);
        } else if (data->analytic_form_type != '?' && data->analytic_form_type != '=') {
            data->analytic_form_type = '?';
        }
    } else if (kind_in(kind, {5, 6})) {
        drop_form(data->analytic_form, data->analytic_form_type);
    }
}

void change_surface_data(SURFACE_DATA_s* data, int kind)
{
    log_node(data);
    const bool periodic_start = data->u_start == 'P' || data->v_start == 'P';
    if (kind == 5) {
        data->safe_u_range = null_interval;
        data->safe_v_range = null_interval;
    }
    data->convexity = 1;
    if (kind_in(kind, {1, 5})) data->continuity = 1;
    if (kind_in(kind, {1, 2, 3, 5})) data->self_int = 1;
    if (kind_in(kind, {2, 3, 5})) data->bx = null_box;
    data->scale = NULL_DOUBLE;
    data->u_tangent_half_angle = NULL_DOUBLE;
    data->v_tangent_half_angle = NULL_DOUBLE;
    if (kind_in(kind, {1, 5})) {
        data->u_parameter_scale = NULL_DOUBLE;
        data->v_parameter_scale = NULL_DOUBLE;
    }
    if (kind_in(kind, {1, 2, 5})) {
        data->uint = null_interval;
        data->vint = null_interval;
        data->u_start = '?';
        data->u_end = '?';
        data->v_start = '?';
        data->v_end = '?';
    }
    if (kind_in(kind, {1, 2, 3, 5, 6})) {
        lock_scope held(lock_degeneracies);
        for (SU_DEGENERACY_s* d = data->degeneracy; d != nullptr;) {
            SU_DEGENERACY_s* next = d->next;
            DS_free(d);
            d = next;
        }
        data->degeneracy = nullptr;
        data->degeneracy_status = '?';
    }
    change_analytic_form(data, kind, periodic_start);
    drop_form(data->swept_form, data->swept_form_type);
    drop_form(data->spun_form, data->spun_form_type);
    if (kind_in(kind, {5, 6})) drop_form(data->blend_form, data->blend_form_type);
}

void change_b_surface(B_SURFACE_s* s, int kind)
{
    node* n = reinterpret_cast<node*>(s);
    if (kind != 6) {
        // The end classes go on record before anything is cleared.
        QSU_p_space_class ignored{};
        QSU_classify_p_space(&ignored, n);
    }
    if (kind_in(kind, {1, 2, 5, 6})) CNS_delete_surface_tree(n, nullptr, 0);
    if (kind_in(kind, {1, 2, 3, 5, 6})) {
        free_bend_ephemeral(n);
        free_ephemeral(n, surface_range_ephemeral, lock_range_ephemeral);
    }
    if (s->data != nullptr) change_surface_data(s->data, kind);
    if (kind_in(kind, {1, 2, 3, 5, 6})) reset_offsets_of(n, s->geometric_owner, kind);
    BSU_invalidate_eval_cache(reinterpret_cast<node*>(s->nurbs));
    QSU_b_surf_reset_poly_data(s);
}

void change_b_curve(B_CURVE_s* c, int kind)
{
    node* n = reinterpret_cast<node*>(c);
    // A transform (kind 7) moves the curve away from its leaf boxes and points.
    if (kind_in(kind, {1, 2, 5, 6, 7})) CNS_delete_curve_tree(n, nullptr, 0);
    if (CURVE_DATA_s* data = c->data) {
        log_node(data);
        data->safe_range = null_interval;
        data->bx = null_box;
        data->scale = NULL_DOUBLE;
        data->parameter_scale = NULL_DOUBLE;
        data->tangent_half_angle = NULL_DOUBLE;
        data->tint = null_interval;
        data->self_int = 1;
        data->t_start = '?';
        data->t_end = '?';
    }
    if (kind_in(kind, {1, 2, 3, 5, 6})) {
        for_each_owner(c->geometric_owner, [n, kind](node* owner) {
            if (owner == nullptr) return;
            if (type_of(owner) == SWEPT_SURF_nt) {
                auto* swept = reinterpret_cast<SWEPT_SURF_s*>(owner);
                if (swept->section == n) reset_offsets_of(owner, swept->geometric_owner, kind);
            } else if (type_of(owner) == SPUN_SURF_nt) {
                auto* spun = reinterpret_cast<SPUN_SURF_s*>(owner);
                if (spun->profile == n) reset_offsets_of(owner, spun->geometric_owner, kind);
            }
        });
    }
    QCU_b_curve_reset_poly_data(c);
}

}  // namespace

void GDS_change(node* geometry, int kind)
{
    switch (type_of(geometry)) {
    case BLENDED_EDGE_nt: {
        auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(geometry);
        if (kind != 0 && blend->approx_spine != nullptr) {
            GDS_delete_node(blend->approx_spine);
            log_node(blend);
            blend->approx_spine = nullptr;
            blend->approx_spine_ctol = NULL_DOUBLE;
        }
        break;
    }
    case OFFSET_SURF_nt:
        change_offset_surface(reinterpret_cast<OFFSET_SURF_s*>(geometry), kind);
        break;
    case PE_SURF_nt:
        if (kind_in(kind, {1, 2, 5, 6})) CNS_delete_surface_tree(geometry, nullptr, 0);
        break;
    case SWEPT_SURF_nt:
    case SPUN_SURF_nt:
        if (kind_in(kind, {1, 5, 6})) free_ephemeral(geometry, swept_spun_ephemeral, lock_swept_spun_ephemeral);
        break;
    case B_SURFACE_nt:
        change_b_surface(reinterpret_cast<B_SURFACE_s*>(geometry), kind);
        break;
    case B_CURVE_nt:
        change_b_curve(reinterpret_cast<B_CURVE_s*>(geometry), kind);
        break;
    case SP_CURVE_nt: {
        auto* sp = reinterpret_cast<SP_CURVE_s*>(geometry);
        if (sp->chart != nullptr && kind_in(kind, {1, 5, 6})) {
            SP_CHART_s* chart = sp->chart;
            log_node(sp);
            sp->chart = nullptr;
            DS_free(chart);
        }
        break;
    }
    default:
        break;
    }
    if (kind != 0) PWL_notify_modification(geometry);
}
