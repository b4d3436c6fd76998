// Edge curves beyond their ends on the imported 10 mm cube: a B-curve edge
// lengthened at the end a boundary point reaches (and left alone when the
// point misses that end), the blend records moved onto private copies, and
// the edges each routine refuses.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <initializer_list>

namespace {

constexpr double side = 0.01;  // the cube's edge, metres

node* N(void* p) { return static_cast<node*>(p); }

class EdgeCurveExtension : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        // The edge from the origin along x.
        for (EDGE_s* e : edges) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            const bool along_x = a.y == 0 && a.z == 0 && b.y == 0 && b.z == 0;
            if (along_x) X = e;
        }
        ASSERT_NE(X, nullptr);
    }

    // Puts a linear B-curve from the origin to (10 mm, 0, 0) over [0, 1] on
    // the edge in place of its line.
    B_CURVE_s* put_linear_b_curve()
    {
        const double vertices[] = {0, 0, 0, side, 0, 0};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        B_CURVE_s* curve = GDS_create_b_curve(3, 1, 2, vertices, 2, knots, mults, false, false, false, DS_permanent);
        EXPECT_EQ(MOD_release_geometry(N(X), false), 1);
        EXPECT_EQ(MOD_attach_geometry(N(X), N(curve), 1), 1);
        return curve;
    }

    static interval range_of(node* curve)
    {
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, curve);
        return space.range;
    }

    EDGE_s* X = nullptr;
};

TEST_F(EdgeCurveExtension, ABCurveEdgeIsLengthenedAtTheEndTheBoundaryReaches)
{
    B_CURVE_s* curve = put_linear_b_curve();
    write_exact_rolling_ball(X);
    BLE_parameters parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&parameters, X->halfedge), BLE_fp_ok);
    BLE_he_data* rec = record_of(X->halfedge);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->first, nullptr);

    cvec A{N(curve), {0.002, 0, 0}, 0.2};
    cvec B{N(curve), {side, 0, 0}, 1.0};
    // The edge's first halfedge, the curve '+', the end flag clear: the high
    // end is looked at, where B lies.
    extend_edge_curve(&A, &B, X->halfedge, false);

    EXPECT_EQ(X->curve, N(curve)) << "a B-curve is lengthened in place";
    const interval r = range_of(N(curve));
    EXPECT_NEAR(r.low, 0.0, 1e-12);
    EXPECT_NEAR(r.high, 5.0, 1e-12);
    cvec far{};
    ASSERT_LE(QCU_cvec_at_parm(&far, nullptr, 0, 5.0, N(curve)), 2);
    EXPECT_TRUE(BLE__coincide(far.pvec, {5 * side, 0, 0}, 1e-12)) << far.pvec.x;

    // The records and the two points lie on copies, the partner's flipped.
    node* mine = A.curve;
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, N(curve));
    EXPECT_EQ(B.curve, mine);
    EXPECT_EQ(A.t, NULL_DOUBLE) << "the caller's points keep no parameter";
    int n = 0;
    for (BLE_segment* s = rec->first; s != nullptr && n < 100; s = s->next, ++n) {
        ASSERT_NE(s->other, nullptr);
        for (cvec* c : {s->bcurve.start, s->bcurve.end}) {
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->curve, mine);
            ASSERT_NE(c->t, NULL_DOUBLE);
            cvec at{};
            ASSERT_LE(QCU_cvec_at_parm(&at, nullptr, 0, c->t, c->curve), 2);
            EXPECT_TRUE(BLE__coincide(at.pvec, c->pvec, 1e-9));
        }
        for (cvec* c : {s->other->bcurve.start, s->other->bcurve.end}) {
            ASSERT_NE(c, nullptr);
            EXPECT_NE(c->curve, mine);
            EXPECT_NE(c->curve, N(curve));
            ASSERT_NE(c->t, NULL_DOUBLE);
            cvec at{};
            ASSERT_LE(QCU_cvec_at_parm(&at, nullptr, 0, c->t, c->curve), 2);
            EXPECT_TRUE(BLE__coincide(at.pvec, c->pvec, 1e-9));
        }
        EXPECT_NE(reinterpret_cast<B_CURVE_s*>(s->other->bcurve.start->curve)->sense,
                  reinterpret_cast<B_CURVE_s*>(mine)->sense);
    }
    EXPECT_GE(n, 1);
}

TEST_F(EdgeCurveExtension, APointBeyondTheEndOrAToleranceLeavesTheEdgeAlone)
{
    struct {
        const char* name;
        double beyond;    // how far past the curve's end B lies
        double tolerance; // the edge's tolerance (null: exact)
    } cases[] = {
        {"a point 2e-8 beyond the end", 2e-8, NULL_DOUBLE},
        {"a tolerant edge", 0.0, 1e-6},
    };
    B_CURVE_s* curve = put_linear_b_curve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X->tolerance = c.tolerance;
        cvec A{N(curve), {0.002, 0, 0}, 0.2};
        cvec B{N(curve), {side + c.beyond, 0, 0}, NULL_DOUBLE};
        extend_edge_curve(&A, &B, X->halfedge, false);
        EXPECT_EQ(X->curve, N(curve));
        const interval r = range_of(N(curve));
        EXPECT_NEAR(r.high, 1.0, 1e-12);
        EXPECT_EQ(A.curve, N(curve));
        EXPECT_EQ(B.curve, N(curve));
    }
}

TEST_F(EdgeCurveExtension, OnlyATolerantTangentEdgeGetsAnIsoparameterCurve)
{
    const vector a = X->halfedge->other->vertex->point->pvec;
    const vector b = X->halfedge->vertex->point->pvec;
    cvec A{X->curve, a, NULL_DOUBLE};
    cvec B{X->curve, b, NULL_DOUBLE};
    EXPECT_FALSE(tangent_edge_curve(&A, &B, X->halfedge)) << "an exact edge";
    X->tolerance = 1e-6;
    EXPECT_FALSE(tangent_edge_curve(&A, &B, X->halfedge)) << "a convex edge is not tangent";
    EXPECT_EQ(A.curve, X->curve);
    EXPECT_TRUE(BLE__coincide(A.pvec, a, 0.0));
    EXPECT_TRUE(BLE__coincide(B.pvec, b, 0.0));
}

}  // namespace
