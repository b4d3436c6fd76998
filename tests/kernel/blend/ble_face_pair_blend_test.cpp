// The description of a face pair's blend between faces of the fixture cube:
// its box, the bound surfaces of an exact rolling ball, and the tolerant
// cliff fall-back.
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Fills in a face pair by hand and asks for its blend directly, not through a request's look-up.
// SetUp describes an exact rolling ball of 2 mm on both sides. Each test then picks the faces and,
// where a side is bounded, its halfedge, special and flip, and calls face_pair_blend or
// tol_cliff_rb. The answers come back in blend or in the pair itself. The context points at data,
// so both are members and live equally long.
class FacePairBlend : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        data.type = BLE_exact_rb;
        data.range[0] = data.range[1] = 0.002;
        data.tolerance = NULL_DOUBLE;
        context.data = &data;
        pair.type = BLE_exact_rb;
        pair.sense[0] = pair.sense[1] = 1;
    }

    // The pair of the faces y = 0 and x = 0, side 0 a cliff along the first
    // halfedge of the first's loop, which is returned.
    HALFEDGE_s* cliff_on_side_0()
    {
        pair.face[0] = face_on(&vector::y, 0);
        pair.face[1] = face_on(&vector::x, 0);
        HALFEDGE_s* cliff = pair.face[0]->loop->halfedge;
        pair.halfedge[0] = cliff;
        pair.special[0] = 1;
        return cliff;
    }

    // The face all of whose first three vertices have the coordinate.
    FACE_s* face_on(double vector::*axis, double value) const
    {
        // Three consecutive corners of a square face are not on one line, so a coordinate they
        // share fixes the face's plane; two corners would also match a neighbour that meets the
        // plane in an edge. The comparison is exact, so the value must be the stored coordinate.
        // With no match the result is null.
        for (FACE_s* f : faces) {
            HALFEDGE_s* h = f->loop->halfedge;
            bool on = true;
            for (int k = 0; k < 3; ++k, h = h->forward)
                on = on && reinterpret_cast<POINT_s*>(h->vertex->point)->pvec.*axis == value;
            if (on) return f;
        }
        return nullptr;
    }

    static bool is_size_box(const box& b)
    {
        // Three of the six bounds are compared, and exactly: the region is expected to be the size
        // box itself, not a box computed to be near it.
        const box s = RES_size_box();
        return b.x.low == s.x.low && b.x.high == s.x.high && b.z.high == s.z.high;
    }

    BLE_face_blend_data data{};
    BLE_face_blend context{};
    BLE_face_pair pair{};
    BLE_fp_blend blend{};
};

TEST_F(FacePairBlend, AnExactRollingBallBetweenNeighboursGetsABoundOnEachFaceWithinTheirGrownBoxes)
{
    pair.face[0] = face_on(&vector::y, 0);
    pair.face[1] = face_on(&vector::x, 0);
    ASSERT_TRUE(face_pair_blend(&blend, &pair, &context));
    EXPECT_EQ(blend.type, BLE_exact_rb);
    ASSERT_NE(blend.bound[0], nullptr);
    ASSERT_NE(blend.bound[1], nullptr);
    // The face x = 0 has no extent in x, so its low bound 0 becomes -0.002; its y range ends at
    // 0.010, which grows to 0.012.
    EXPECT_NEAR(blend.region.x.low, -0.002, 1e-12) << "the union of the faces' boxes grown by the range";
    EXPECT_NEAR(blend.region.y.high, 0.012, 1e-12);
}

TEST_F(FacePairBlend, TypesWithBoundedSidesTakeTheSizeBoxOrFail)
{
    pair.face[0] = face_on(&vector::y, 0);
    pair.face[1] = face_on(&vector::x, 0);
    struct row {
        int type;
        int special[2];
        bool made;
    };
    // A tangent hold line needs special 3 on one side, either one; the last two types pass with
    // special 2 on both sides, and the pair 2, 1 is refused.
    const row rows[] = {{BLE_thl, {0, 3}, true},         {BLE_thl, {3, 0}, true},       {BLE_thl, {2, 2}, false},
                        {BLE_double_chl, {2, 2}, true},  {BLE_curv_cts, {2, 1}, false}, {BLE_curv_cts, {2, 2}, true}};
    for (const row& r : rows) {
        pair.type = r.type;
        pair.special[0] = r.special[0];
        pair.special[1] = r.special[1];
        EXPECT_EQ(face_pair_blend(&blend, &pair, &context), r.made) << r.type << " " << r.special[0] << r.special[1];
        if (r.made) {
            EXPECT_TRUE(is_size_box(blend.region));
        }
        // Checked for refused rows too: blend is shared by all the rows, so a bound set by one of
        // them would still show here.
        EXPECT_EQ(blend.bound[0], nullptr);
    }
}

TEST_F(FacePairBlend, FacesWhoseGrownBoxesMissOnlyBlendWithAnOpenBoundedSide)
{
    // The grown boxes end at x = 0.002 and begin again at x = 0.008, which leaves a gap of 6 mm
    // between them.
    pair.face[0] = face_on(&vector::x, 0);
    pair.face[1] = face_on(&vector::x, 0.01);
    EXPECT_FALSE(face_pair_blend(&blend, &pair, &context)) << "2 mm balls cannot reach across 10 mm";
    pair.special[1] = 2;
    EXPECT_FALSE(face_pair_blend(&blend, &pair, &context)) << "special 2 without its flip";
    // The steps build on each other: special 2 is still set from the refused call, so the flip
    // alone turns the answer.
    pair.flip[1] = 1;
    ASSERT_TRUE(face_pair_blend(&blend, &pair, &context)) << "special 2 with its flip blends in the size box";
    EXPECT_TRUE(is_size_box(blend.region));
    pair.special[1] = 3;
    pair.flip[1] = 0;
    EXPECT_FALSE(face_pair_blend(&blend, &pair, &context)) << "special 3 without its flip";
}

TEST_F(FacePairBlend, ATolerantCliffBecomesAVariableRadiusPairOfConstantLaw)
{
    HALFEDGE_s* cliff = cliff_on_side_0();
    {
        // The capture lives in its own block, so it sees the reports of the refused call and is
        // gone before the call that should succeed.
        report_capture reports;
        EXPECT_FALSE(tol_cliff_rb(&blend, &pair, &context)) << "an exact cliff edge has no tolerance to use";
        ASSERT_EQ(reports.all().size(), 1u);
        EXPECT_EQ(reports.all()[0].format,
                  "dodgy convexity for cliff edge and unable to make a tolerant cliff edge blend.");
    }
    // A tolerant cliff edge: its halfedge carries its own curve, the edge's
    // line trimmed to its vertices.
    const vector a = reinterpret_cast<POINT_s*>(cliff->other->vertex->point)->pvec;
    const vector b = reinterpret_cast<POINT_s*>(cliff->vertex->point)->pvec;
    const vector d = b - a;
    const double L = std::sqrt(dot(d, d));
    // The direction is scaled to unit length, so the line's parameter is a distance from a: a lies
    // at 0 and b at L, the bounds given to the trimmed curve.
    node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / L) * d, DS_temporary));
    cliff->curve = reinterpret_cast<node*>(GDS_create_trimmed_curve(line, a, b, 0.0, L, DS_temporary));
    cliff->edge->tolerance = 1e-5;
    ASSERT_TRUE(tol_cliff_rb(&blend, &pair, &context));
    EXPECT_EQ(blend.type, BLE_var_rad);
    // The pair itself is changed, not just the blend: SetUp gave it the exact rolling ball type.
    EXPECT_EQ(pair.type, BLE_var_rad);
    ASSERT_NE(pair.vrb, nullptr);
    EXPECT_DOUBLE_EQ(pair.vrb->tolerance, 1e-5);
    EXPECT_EQ(pair.vrb->spine_period, -1.0) << "a line is an open spine";
    ASSERT_NE(pair.vrb->law, nullptr);
    // Evaluating the law at both ends of the spine window shows that it is constant: x and y equal
    // the 2 mm range at each end.
    for (const double t : {pair.vrb->spine_interval.low, pair.vrb->spine_interval.high}) {
        cvec at{};
        ASSERT_LE(QCU_cvec_at_parm(&at, nullptr, 0, t, pair.vrb->law), 3);
        EXPECT_NEAR(at.pvec.x, 0.002, 1e-12);
        EXPECT_NEAR(at.pvec.y, 0.002, 1e-12);
        EXPECT_NEAR(at.pvec.z, 0.414214, 1e-6);
    }
    EXPECT_LT(pair.vrb->spine_interval.low, pair.vrb->spine_interval.high);
}

// A closed cliff curve of reversed sense (a full circle, its two ends one
// point): the spine window is one period over its natural interval, in
// order.
TEST_F(FacePairBlend, ATolerantClosedCliffOfReversedSenseKeepsItsWindowInOrder)
{
    HALFEDGE_s* cliff = cliff_on_side_0();
    const vector a = reinterpret_cast<POINT_s*>(cliff->vertex->point)->pvec;
    // The centre lies one radius, 2 mm, from the vertex a along z, so the circle passes through
    // the vertex; with its axis along y it stays in the plane y = 0 of side 0. The call passes no
    // sense, so the sense field is written afterwards, before the curve is put on the halfedge.
    node* circle = reinterpret_cast<node*>(
        GDS_create_circle(a + vector{0.0, 0.0, 0.002}, vector{0.0, 1.0, 0.0}, 0.002, DS_temporary, null_vector));
    ASSERT_NE(circle, nullptr);
    *(reinterpret_cast<char*>(circle) + DS_field_offset(DS_node_type(circle), "sense")) = '-';
    cliff->curve = circle;
    cliff->edge->tolerance = 1e-5;
    ASSERT_TRUE(tol_cliff_rb(&blend, &pair, &context));
    ASSERT_NE(pair.vrb, nullptr);
    const double two_pi = 6.283185307179586;
    EXPECT_NEAR(pair.vrb->spine_period, two_pi, 1e-12) << "a circle is a periodic spine";
    // Swapping the ends for the reversed sense would make low the larger and turn the length below
    // into minus one period.
    EXPECT_LT(pair.vrb->spine_interval.low, pair.vrb->spine_interval.high) << "the window runs low to high";
    EXPECT_NEAR(pair.vrb->spine_interval.high - pair.vrb->spine_interval.low, two_pi, 1e-12);
}

}  // namespace
