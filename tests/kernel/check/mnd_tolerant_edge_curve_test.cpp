// Replacing the curve of a tolerant edge that still carries a curve of its
// own beside its fins' SP-curves: the edge's curve goes with the fins'
// curves, and the new curve is attached.
#include "tests/kernel/check/mending_fixture.h"

#include <gtest/gtest.h>

namespace {

using MendingTolerantEdgeCurve = Mending;

TEST_F(MendingTolerantEdgeCurve, ATolerantEdgeThatKeptItsCurveTakesTheNewOne)
{
    EDGE_s* e = edge_between(0, 1);
    ASSERT_EQ(MOD_set_edge_tol(nullptr, e, 1e-5, true, true, false), MOD_tol_done);
    ASSERT_NE(e->tolerance, NULL_DOUBLE);
    node* old = e->curve;
    ASSERT_NE(old, nullptr) << "the edge keeps its curve";
    node* line = line_through(corner(0), corner(1));
    LIST_s* detached = LIS_create(LIS_pointer_type, LIS_temporary);
    ASSERT_TRUE(MND__replace_geometry(detached, reinterpret_cast<node*>(e), line));
    ASSERT_NE(e->curve, nullptr);
    const node* basis = e->curve;
    if (curve_type(e) == TRIMMED_CURVE_nt) basis = reinterpret_cast<TRIMMED_CURVE_s*>(e->curve)->basis_curve;
    EXPECT_EQ(basis, line) << "the new curve, trimmed to tolerant vertices where there are any";
    for (HALFEDGE_s* h : {e->halfedge, e->halfedge->other})
        EXPECT_EQ(h->curve, nullptr) << "the fins' curves are gone";
    bool collected = false;
    for (int k = 1; k <= detached->list_length; ++k) collected = collected || LIS_pointer_at(detached, k) == old;
    EXPECT_TRUE(collected) << "the edge's old curve is handed to the caller";
    LIS_free(detached);
}

}  // namespace
