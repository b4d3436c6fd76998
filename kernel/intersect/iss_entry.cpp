// The whole and region requests of the surface/surface intersector, and
// the region data they hang on the surfaces for relaxation.
//
// Invariants: every request works on its own stack and pops every frame it
// pushed before it returns; the "REL_range" data that a region request
// writes is withdrawn before it returns (the slot of the stack's thread is
// nulled, or with threads off the ephemeral freed), and nothing is written
// when both surfaces are one node or the tautness is 2.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

#include <algorithm>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_ENTRY";

void clear_outputs(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points)
{
    *results = ISS_segment{};
    if (isolated_points != nullptr) *isolated_points = nullptr;
    if (terminator_points != nullptr) *terminator_points = nullptr;
}

bool extended_kind(node* surface)
{
    if (DS_node_type(surface) == B_SURFACE_nt) return true;
    if (DS_node_type(surface) != OFFSET_SURF_nt) return false;
    return DS_node_type(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface) == B_SURFACE_nt;
}

// The range widened at both ends by the larger of a tenth of its width
// and ten times the linear resolution; unchanged with a null end.
interval widened(interval r, double linear)
{
    if (r.low == NULL_DOUBLE || r.high == NULL_DOUBLE) return r;
    const double margin = std::max(0.1 * (r.high - r.low), 10.0 * linear);
    return {r.low - margin, r.high + margin};
}

// The given range cut to the natural one in a direction that is not periodic.
void cut_to_surface(interval* r, int start_class, interval natural)
{
    if (start_class == QSU_periodic) return;
    if (r->low != NULL_DOUBLE && natural.low != NULL_DOUBLE && r->low < natural.low) r->low = natural.low;
    if (r->high != NULL_DOUBLE && natural.high != NULL_DOUBLE && r->high > natural.high) r->high = natural.high;
}

REL_range_s* new_range_data()
{
    auto* data = static_cast<REL_range_s*>(DS_alloc(int(sizeof(REL_range_s)), 0, nullptr));
    for (REL_range_slot& slot : data->slot) slot = {null_interval, null_interval, null_interval, null_interval};
    return data;
}
}  // namespace

void set_work_ranges(interval* u_range, interval* v_range, ISS_stack* stack, node* surface, int tautness,
                     unsigned char* clean_flag)
{
    QSU_p_space_class space{};
    if (extended_kind(surface))
        QSU_classify_extended_p_space(&space, surface);
    else
        QSU_classify_p_space(&space, surface);
    if (u_range->low == NULL_DOUBLE) *u_range = space.u;
    if (v_range->low == NULL_DOUBLE) *v_range = space.v;
    const bool blend = DS_node_type(surface) == BLENDED_EDGE_nt;
    if (blend) {
        const double precision = RES_session_linear();
        bool changed = false;
        if (v_range->low > precision) {
            v_range->low = 0.0;
            changed = true;
        }
        if (v_range->high < 1.0 - precision) {
            v_range->high = 1.0;
            changed = true;
        }
        if (changed && clean_flag != nullptr) *clean_flag = 0;
    }
    interval u_working = *u_range, v_working = *v_range;
    if (tautness == 1) {
        u_working = widened(*u_range, stack->linear);
        v_working = widened(*v_range, stack->linear);
    } else if (tautness != 0) {
        ERR_report(module_name, file_label, "set_work_ranges", ERR_warning, 0, "unexpected tautness");
    }
    cut_to_surface(u_range, space.u_start, space.u);
    if (!blend) cut_to_surface(v_range, space.v_start, space.v);
    REL_range_s* data = nullptr;
    {
        PTH_lock_scope lock(38, module_name, "set_work_ranges");
        data = static_cast<REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
        if (data == nullptr) {
            data = new_range_data();
            DS_attach_ephemeral(surface, data, REL_range_eph_class);
        }
    }
    data->slot[stack->thread] = {*u_range, *v_range, u_working, v_working};
}

void ISS_clear_work_ranges(ISS_stack* stack, node* surface)
{
    auto* data = static_cast<REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
    if (data == nullptr) return;
    if (!PTH_thread_system_running) {
        DS_detach_ephemeral(data);
        DS_free(data);
        return;
    }
    data->slot[stack->thread] = {null_interval, null_interval, null_interval, null_interval};
}

bool ISS_region_on_surface(node* surface, interval u_range, interval v_range, node* other)
{
    if (u_range.low == NULL_DOUBLE || u_range.high == NULL_DOUBLE || v_range.low == NULL_DOUBLE ||
        v_range.high == NULL_DOUBLE)
        return false;
    struct side {
        int direction;  // 0 constant u, 1 constant v
        double value;
        interval running;
    };
    const side sides[4] = {{1, v_range.low, u_range}, {0, u_range.high, v_range}, {1, v_range.high, u_range},
                           {0, u_range.low, v_range}};
    node* made[4] = {};
    bool on = true;
    for (int i = 0; i < 4 && on; ++i) {
        cvec start{}, end{};
        bounded_curve piece{};
        if (QCS_parameter_curve(&piece, surface, sides[i].direction, sides[i].value, sides[i].running.low,
                                sides[i].running.high, DS_temporary, &start, &end) != 0)
            continue;
        made[i] = start.curve;
        on = COI_cvecs_surface_apprx(&start, &end, other);
    }
    // Every one of the 25 interior points is tested once the boundary holds.
    const bool boundary_on = on;
    for (int i = 1; i <= 5 && boundary_on; ++i) {
        for (int j = 1; j <= 5; ++j) {
            const double u = u_range.low + i * (u_range.high - u_range.low) / 6.0;
            const double v = v_range.low + j * (v_range.high - v_range.low) / 6.0;
            // Only statuses 0 and 3 give a point; the svec of any other is
            // emptied, and its null point must not be tested.
            svec at{}, there{};
            const int evaluated = QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, surface, false, false);
            if ((evaluated != 0 && evaluated != 3) || !COI_pvec_surface(&there, at.pvec, other)) on = false;
        }
    }
    for (node* curve : made)
        if (curve != nullptr && DS_node_permanence(curve) != DS_permanent) GDS_delete_node(curve);
    return on;
}

int ISS_recover_region_coincidence(node* surface_1, uvbox ranges_1, node* surface_2, uvbox ranges_2)
{
    if (ISS_region_on_surface(surface_1, ranges_1.u, ranges_1.v, surface_2)) return ISS_code_secondary;
    if (ISS_region_on_surface(surface_2, ranges_2.u, ranges_2.v, surface_1)) return ISS_code_secondary;
    return ISS_code_failure;
}

int ISS_intersect(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                  node* surface_1, node* surface_2, box b, int storage, void*, ISS_seeds* seeds)
{
    ISS_stack stack;
    ISS_init_stack(&stack);
    clear_outputs(results, isolated_points, terminator_points);
    const uvbox none{null_interval, null_interval};
    return ISS_intersect_dispatch(results, isolated_points, terminator_points, &stack, surface_1, surface_2, none, none,
                                  b, storage, seeds, nullptr, 1);
}

int ISS_intersect_regions(ISS_segment* results, ISS_svec_pair** isolated_points, ISS_svec_pair** terminator_points,
                          node* surface_1, node* surface_2, interval u_range_1, interval v_range_1,
                          interval u_range_2, interval v_range_2, int tautness, box b, int storage,
                          unsigned char* clean_flag)
{
    ISS_stack stack;
    ISS_init_stack(&stack);
    clear_outputs(results, isolated_points, terminator_points);
    const bool regions = surface_1 != surface_2 && tautness != 2;
    uvbox ranges_1{}, ranges_2{};
    int code = ISS_code_failure;
    {
        // The region data goes on every way out, an unwinding failure included
        // (one raised while the second surface's region is being set up too).
        struct withdrawal {
            ISS_stack* stack;
            node* a;
            node* b;
            bool active;
            ~withdrawal()
            {
                if (!active) return;
                ISS_clear_work_ranges(stack, a);
                ISS_clear_work_ranges(stack, b);
            }
        } withdraw{&stack, surface_1, surface_2, regions};
        if (regions) {
            set_work_ranges(&u_range_1, &v_range_1, &stack, surface_1, tautness, clean_flag);
            set_work_ranges(&u_range_2, &v_range_2, &stack, surface_2, tautness, clean_flag);
        }
        ranges_1 = {u_range_1, v_range_1};
        ranges_2 = {u_range_2, v_range_2};
        code = ISS_intersect_dispatch(results, isolated_points, terminator_points, &stack, surface_1, surface_2,
                                      ranges_1, ranges_2, b, storage, nullptr, clean_flag, 0);
    }
    if (code == ISS_code_failure) {
        const int recovered = ISS_recover_region_coincidence(surface_1, ranges_1, surface_2, ranges_2);
        if (recovered != ISS_code_failure) {
            ERR_report(module_name, file_label, "ISS_intersect_regions", ERR_warning, 0,
                       "ISS recovered from failure. Returning partial coi");
            return recovered;
        }
    }
    return code;
}
