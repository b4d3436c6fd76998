// The wrappers round tolerant edges: a refused edge tolerance retried once
// at twice the value only on an edge that was tolerant and keeps a curve,
// and unslitting where only the surviving edge is tolerant keeping that
// edge's own curve.
#include "tests/kernel/model/merge_cube_fixture.h"

namespace {

using TolerantWrappers = MergeCube;

// The routines of SP-curve generation that making an edge tolerant may
// reach before they are built.
#define SP_GENERATION_INTERIMS                                                                          \
    "CNS__generate_sp_approx", "CNS__polygon_between_samples", "CNS__rel_unfit_at_fraction",            \
        "CNS__rel_to_surface_from", "CNS__rel_to_curve_between", "CNS__parm_into_interval",             \
        "CNS__seam_step_class", "CNS__seam_crossing", "CNS__nearest_degeneracy",                        \
        "CNS__degeneracy_inward_direction", "CNS__degen_irregularity", "CNS_uv_points_coincide"

TEST_F(TolerantWrappers, a_refused_tolerance_is_retried_at_twice_the_value_only_on_a_tolerant_edge)
{
    struct retry_case {
        const char* name;
        int from, to;
        double first;   // the tolerance the edge has before; NULL_DOUBLE: exact
        double result;  // its tolerance afterwards
    } cases[] = {
        {"an exact edge is not retried", 4, 5, NULL_DOUBLE, NULL_DOUBLE},
        {"a tolerant edge with a curve is retried", 6, 7, 1e-4, 4e-5},
    };
    for (const retry_case& c : cases) {
        SCOPED_TRACE(c.name);
        EDGE_s* e = edge_between(c.from, c.to);
        // The line 3e-5 off the top face: 2e-5 is too tight, 4e-5 fits.
        reinterpret_cast<LINE_s*>(e->curve)->pvec.z += 3e-5;
        // A tolerance stored by hand: the edge has no fin curves yet, so
        // the new tolerance must make them.
        if (c.first != NULL_DOUBLE) e->tolerance = c.first;
        RUN_OR_SKIP_ON([&] { set_edge_tol(e, 2e-5, true, true, true); }, SP_GENERATION_INTERIMS);
        EXPECT_EQ(e->tolerance, c.result);
        expect_sound("set_edge_tol");
    }
}

TEST_F(TolerantWrappers, unslitting_where_only_the_surviving_edge_is_tolerant_keeps_its_curve)
{
    EDGE_s* e = edge_between(4, 5);
    HALFEDGE_s* n = MOD_g_slit_edge(e->halfedge);
    ASSERT_NE(n, nullptr);
    expect_sound("slit");
    int made = -1;
    RUN_OR_SKIP_ON([&] { made = MOD_set_edge_tol(nullptr, e, 1e-5, true, true, false); }, SP_GENERATION_INTERIMS);
    ASSERT_EQ(made, 7);
    node* own = e->curve;
    ASSERT_NE(own, nullptr);
    // The fin of the new edge in the slit face (a loop of two fins), and
    // its loop mate on the tolerant edge.
    HALFEDGE_s* a = nullptr;
    for (HALFEDGE_s* h : EUL__ring_of(n->edge))
        if (h->loop != nullptr && h->forward->forward == h && h->forward->edge == e) a = h;
    ASSERT_NE(a, nullptr);
    HALFEDGE_s* b = a->forward;
    const counts before = count(body);
    RUN_OR_SKIP_ON([&] { MOD_g_unslit_edge(a, b); }, SP_GENERATION_INTERIMS);
    expect_sound("unslit");
    EXPECT_EQ(count(body).edges, before.edges - 1);
    EXPECT_EQ(e->curve, own) << "the surviving edge keeps its own curve";
    EXPECT_EQ(e->tolerance, 1e-5);
}

}  // namespace
