// A part holding foreign PE geometry, transmitted as text and received
// again: none of the derived data travels, so receive must regenerate the
// patch tree of the surface and the segment tree of the curve exactly as
// they were built; the rollback's regeneration makes them again when they
// come back without approximations.
#include "receive_driver_fixture.h"

#include "cube_fixture.h"

#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/bge.h"
#include "kernel/transfer/mod_rcv_walk.h"

#include <vector>

namespace {

using receive_test::ReceiveDriver;

class PeRoundTrip : public ReceiveDriver {
protected:
    void SetUp() override
    {
        ReceiveDriver::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // test the set-up would go on with a store that never started.
        if (HasFatalFailure()) return;
        BGE_init_binomial_table();
    }
};

node* as_node(void* p) { return static_cast<node*>(p); }

// Split values and leaf lengths of a segment tree, parent before children.
void describe_segments(node* n, std::vector<double>* out)
{
    // A missing tree yields an empty list, so a lost approximation shows as a mismatch in
    // expect_same, not as a crash.
    if (n == nullptr) return;
    if (DS_node_type(n) == SUPER_SEGMENT_nt) {
        auto* s = reinterpret_cast<SUPER_SEGMENT_s*>(n);
        out->push_back(s->split);
        describe_segments(s->first, out);
        describe_segments(s->last, out);
    } else {
        out->push_back(reinterpret_cast<BASIC_SEGMENT_s*>(n)->t_length);
    }
}

// Flattens the tree parent first: an inner node adds its split and direction, a leaf its two
// lengths. Both kinds add two numbers, so a surface held in one patch gives a list of exactly 2.
// Node types are not recorded, only the values in walking order.
void describe_patches(node* n, std::vector<double>* out)
{
    if (n == nullptr) return;
    if (DS_node_type(n) == SUPER_PATCH_nt) {
        auto* s = reinterpret_cast<SUPER_PATCH_s*>(n);
        out->push_back(s->split);
        out->push_back(s->split_dir);
        describe_patches(s->first, out);
        describe_patches(s->last, out);
    } else {
        auto* b = reinterpret_cast<BASIC_PATCH_s*>(n);
        out->push_back(b->u_length);
        out->push_back(b->v_length);
    }
}

// Holds copies of numbers and no node pointers, so a snapshot stays valid after the trees it was
// taken from are freed.
struct pe_state {
    std::vector<double> curve_tree, surface_tree;
    double global_scale, parameter_scale, radii[2], u_scale, v_scale;
};

pe_state state_of(PE_CURVE_s* curve, PE_SURF_s* surface)
{
    pe_state s{};
    describe_segments(curve->approx, &s.curve_tree);
    describe_patches(surface->approx, &s.surface_tree);
    s.global_scale = curve->global_scale;
    s.parameter_scale = curve->parameter_scale;
    s.radii[0] = surface->min_radii_curvature[0];
    s.radii[1] = surface->min_radii_curvature[1];
    s.u_scale = surface->u_parameter_scale;
    s.v_scale = surface->v_parameter_scale;
    return s;
}

// The trees must match in every number and in order, while the scalars may differ by the few
// last-place units that EXPECT_DOUBLE_EQ allows. None of the checks is fatal, so one run reports
// each difference.
void expect_same(const pe_state& got, const pe_state& want, const char* when)
{
    SCOPED_TRACE(when);
    EXPECT_EQ(got.curve_tree, want.curve_tree);
    EXPECT_EQ(got.surface_tree, want.surface_tree);
    EXPECT_DOUBLE_EQ(got.global_scale, want.global_scale);
    EXPECT_DOUBLE_EQ(got.parameter_scale, want.parameter_scale);
    EXPECT_DOUBLE_EQ(got.radii[0], want.radii[0]);
    EXPECT_DOUBLE_EQ(got.radii[1], want.radii[1]);
    EXPECT_DOUBLE_EQ(got.u_scale, want.u_scale);
    EXPECT_DOUBLE_EQ(got.v_scale, want.v_scale);
}

// The cast is unchecked: T has to be the struct that belongs to `type`. With several matches the
// first in list order wins.
template <class T>
T* first_of_type(const std::vector<node*>& geometry, int type)
{
    for (node* g : geometry)
        if (DS_node_type(g) == type) return reinterpret_cast<T*>(g);
    return nullptr;
}

}  // namespace

TEST_F(PeRoundTrip, ForeignGeometryIsRegeneratedOnReceiveAndAfterRollback)
{
    cube_nodes cube = build_cube(false);
    ASSERT_EQ(MOD_attach_to_partition(cube.body, partition), 1);
    auto* body = reinterpret_cast<BODY_s*>(cube.body);

    int status = -1;
    const double reals[3] = {1, 1, 1};
    // The name goes in with its length, 14 characters for "ZEL/corrugated" and 9 for "ZEL/helix"
    // below; a renamed geometry needs both changed. The 3 is the number of values in `reals`.
    PE_SURF_s* surface = CNS_ext_pe_surf(&status, 14, "ZEL/corrugated", 1, 0, nullptr, 3, reals, nullptr, DS_permanent);
    ASSERT_EQ(status, 0);
    PE_CURVE_s* curve = CNS_ext_pe_curve(&status, 9, "ZEL/helix", 1, 0, nullptr, 0, nullptr, nullptr, DS_permanent);
    ASSERT_EQ(status, 0);
    // Both hang at the head of the body's geometry chains.
    surface->owner = cube.body;
    surface->next = body->surface;
    // The old head needs its back link set before body->surface is overwritten, since that is the
    // only place it is still named.
    if (body->surface != nullptr) reinterpret_cast<PLANE_s*>(body->surface)->previous = as_node(surface);
    body->surface = as_node(surface);
    curve->owner = cube.body;
    curve->next = body->curve;
    if (body->curve != nullptr) reinterpret_cast<LINE_s*>(body->curve)->previous = as_node(curve);
    body->curve = as_node(curve);
    // Each takes the counter's present value and moves it on, so the two ids differ and the
    // counter stays ahead of both.
    surface->node_id = body->highest_node_id++;
    curve->node_id = body->highest_node_id++;
    const pe_state built = state_of(curve, surface);
    // A single patch would give 2 numbers, so more than 2 proves there is a real tree to
    // regenerate.
    ASSERT_GT(built.surface_tree.size(), 2u) << "the corrugation splits";
    // A binary tree with 16 leaves has 15 inner nodes, and each node adds one number: 16 + 15 =
    // 31.
    ASSERT_EQ(built.curve_tree.size(), 31u) << "the helix has 16 leaves";

    ASSERT_EQ(DS_transmit_parts(1, &cube.body, "pe_part", DS_xmt_format_text, false, 0, false), 0);
    std::vector<node*> parts;
    ASSERT_EQ(receive("pe_part.xmt_txt", DS_xmt_format_text, &parts), 0);
    ASSERT_EQ(parts.size(), 1u);
    auto* got_surface = first_of_type<PE_SURF_s>(mod_rcv::surfaces_of_part(parts[0]), PE_SURF_nt);
    auto* got_curve = first_of_type<PE_CURVE_s>(mod_rcv::curves_of_part(parts[0]), PE_CURVE_nt);
    ASSERT_NE(got_surface, nullptr);
    ASSERT_NE(got_curve, nullptr);
    // The original part is still in the store, so distinct nodes show that the comparison is not
    // of the surface with itself.
    ASSERT_NE(got_surface, surface);
    expect_same(state_of(got_curve, got_surface), built, "after receive");

    // Restored without approximations, as rollback finds them.
    CNS_free_segment_tree(got_curve->approx);
    // Cleared straight after the free, because state_of and the regeneration both read this
    // pointer.
    got_curve->approx = nullptr;
    CNS_free_patch_tree(got_surface->approx);
    got_surface->approx = nullptr;
    // process_pe is given tags, not pointers, and 2 is the length of this array.
    const int tags[2] = {DS_tag_of_node(got_curve), DS_tag_of_node(got_surface)};
    process_pe(tags, 2);
    expect_same(state_of(got_curve, got_surface), built, "after rollback");
}
