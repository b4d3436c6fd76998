// A cheap proof that a B-surface region and a cylinder or cone do not meet,
// tried before phase 3: the B-surface is cut into the patches of its
// subdivision tree and, patch by patch, a point is relaxed onto both
// surfaces while the relaxation is held inside a widened patch box. No
// common point anywhere: phase 3 is not needed.
//
// Invariants: the parameter ranges ("REL_range" data) the surfaces carried
// before the test are set aside and put back on every way out, an
// unwinding relaxation included; lock 38 is held only while they are set
// aside and the test's own ranges attached.
#include "kernel/base/err.h"
#include "kernel/base/pth.h"
#include "kernel/geometry/cns.h"
#include "kernel/intersect/iss.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <memory>

namespace {

// A range that reaches past a non-periodic natural end makes the test not
// apply.
bool range_fits(interval range, interval natural, int start_class)
{
    if (start_class == 0) return true;
    const double angular = RES_angular();
    return !(range.high > natural.high + angular || range.low < natural.low - angular);
}

// The test's own parameter ranges on one surface for the calling thread:
// written into the surface's ephemeral when it has one (its previous slot
// was set aside), else on a fresh one attached for the test and taken off
// again at the end.
class test_range {
public:
    test_range() = default;
    test_range(const test_range&) = delete;
    test_range& operator=(const test_range&) = delete;
    ~test_range()
    {
        if (slot_ == nullptr) return;
        if (attached_ != nullptr) {
            DS_detach_ephemeral(attached_);
            DS_free(attached_);
        } else {
            const interval none{NULL_DOUBLE, NULL_DOUBLE};
            *slot_ = REL_range_slot{none, none, none, none};
        }
    }
    // Needs lock 38 with threads running.
    REL_range_slot* attach(node* surface, int thread, interval u, interval v)
    {
        auto* data = static_cast<REL_range_s*>(DS_find_ephemeral(surface, REL_range_eph_class));
        if (data == nullptr) {
            data = static_cast<REL_range_s*>(DS_alloc(int(sizeof(REL_range_s)), 2, nullptr));
            const interval none{NULL_DOUBLE, NULL_DOUBLE};
            for (REL_range_slot& s : data->slot) s = REL_range_slot{none, none, none, none};
            DS_attach_ephemeral(surface, data, REL_range_eph_class);
            attached_ = data;
        }
        slot_ = &data->slot[thread];
        *slot_ = REL_range_slot{u, v, u, v};
        return slot_;
    }

private:
    REL_range_s* attached_ = nullptr;
    REL_range_slot* slot_ = nullptr;
};

struct patch_test {
    node* b_surface;
    node* other;
    interval u;
    interval v;
    REL_range_slot* slot;
    bool found;
};

int relax_from(patch_test* test, vector point, double u, double v)
{
    REL_two_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate.first, test->b_surface, point, 0, NULL_DOUBLE);
    estimate.first.parms[0] = u;
    estimate.first.parms[1] = v;
    REL_est_parms_on_surface(&estimate.second, test->other, point, 0, NULL_DOUBLE);
    svec on_b{}, on_other{};
    int status = 0;
    const bool relaxed = REL_to_two_surfaces(&on_b, &on_other, &status, 0, &estimate);
    if (relaxed && status == REL_two_su_converged_normally) test->found = true;
    // A relaxation whose final check rejected the point it converged to
    // answers false with a converged status: that is a failure, and the
    // corners are tried, not a proof that nothing is there.
    if (!relaxed && (status == REL_two_su_converged_normally || status == REL_two_su_converged_loosely))
        status = REL_two_su_fail;
    // The status also of a failed relaxation: a singular, slow or failed
    // one is tried again from the patch's corners.
    return status;
}

bool try_patch(void* data, const REL_estimate_ref* ref) { return ISS2_try_patch(data, ref); }

}  // namespace

bool ISS2_try_patch(void* data, const REL_estimate_ref* ref)
{
    auto* test = static_cast<patch_test*>(data);
    interval pu{}, pv{};
    REL_nth_estimate(&pu, &pv, ref);
    const double hu = 0.5 * (pu.high - pu.low), hv = 0.5 * (pv.high - pv.low);
    const interval wu{std::max(test->u.low, pu.low - hu), std::min(test->u.high, pu.high + hu)};
    const interval wv{std::max(test->v.low, pv.low - hv), std::min(test->v.high, pv.high + hv)};
    *test->slot = REL_range_slot{wu, wv, wu, wv};
    vector centre{};
    REL_estimate_pvec(&centre, ref);
    const int status = relax_from(test, centre, 0.5 * (pu.low + pu.high), 0.5 * (pv.low + pv.high));
    if (test->found) return false;
    // Singular, slow (reported as unstable) or failed: the corners.
    if (status == REL_two_su_singular || status == REL_two_su_unstable || status == REL_two_su_fail) {
        const double corners[4][2] = {{pu.low, pv.low}, {pu.high, pv.low}, {pu.low, pv.high}, {pu.high, pv.high}};
        for (const auto& c : corners) {
            svec at{};
            if (QSU_svec_at_parms(&at, nullptr, 0, 0, c[0], c[1], test->b_surface, false, false) == 1) continue;
            relax_from(test, at.pvec, c[0], c[1]);
            if (test->found) return false;
        }
    }
    return true;
}

bool avoid_phase3_by_rel(ISS_stack* stack, node* b_surface, interval u_range, interval v_range, node* other,
                         interval other_u, interval other_v)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, b_surface);
    if (u_range.low == NULL_DOUBLE) u_range = space.u;
    if (v_range.low == NULL_DOUBLE) v_range = space.v;
    if (!range_fits(u_range, space.u, space.u_start) || !range_fits(v_range, space.v, space.v_start)) return false;

    const int thread = stack->thread;
    std::unique_ptr<REL_hidden_range> hidden_b, hidden_other;
    test_range range_b, range_other;
    REL_range_slot* slot = nullptr;
    {
        PTH_lock_scope lock(38, "ISS", "avoid_phase3_by_rel");
        hidden_b = std::make_unique<REL_hidden_range>(b_surface);
        hidden_other = std::make_unique<REL_hidden_range>(other);
        slot = range_b.attach(b_surface, thread, u_range, v_range);
        if (other_u.low != NULL_DOUBLE && other_v.low != NULL_DOUBLE)
            range_other.attach(other, thread, other_u, other_v);
    }
    CNS_tree_t tree = CNS_build_surface_tree(b_surface, 2);
    if (tree == nullptr) return false;
    patch_test test{b_surface, other, u_range, v_range, slot, false};
    REL_for_each_estimate(&test, try_patch, tree);
    return !test.found;
}
