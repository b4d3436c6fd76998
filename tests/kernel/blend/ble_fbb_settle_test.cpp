// Settling a boundary that misses its face or leaves it at the blend's end,
// on the imported 10 mm cube, its edge {x = 10 mm, y = 10 mm} blended at
// 1 mm with hand made fbbs: the crossed halfedge found by the section (one,
// or two at a corner), the refusals when rolling and cliffing are ruled
// out, and the pair put back field by field, fbb intervals included, after
// every failing call. On the cube a pair carried over a crossed edge does
// not segment (the face beyond the opposite edge is parallel, the one beyond
// a side edge meets it at a convex corner), so those calls show the pair
// put back after a real reseat.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double settle_side = 0.01;

class SettleFbb : public BlendCubeEdge {
protected:
    // Writes an exact rolling ball of 1 mm with the flag word and finds the
    // segment, its face and the directions on it.
    void blend_with_flags(int flags)
    {
        ASSERT_NO_FATAL_FAILURE(write_request(E1, BLE_exact_rb, 0.001, flags));
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H));
        face = BLE_seg_face(seg);
        ASSERT_NE(face, nullptr);
        vector sum{0, 0, 0};
        HALFEDGE_s* h = face->loop->halfedge;
        for (int n = 0; n < 4; ++n, h = h->forward) sum = sum + h->vertex->point->pvec;
        centre = 0.25 * sum;
        const vector edge_mid = 0.5 * (H->vertex->point->pvec + H->other->vertex->point->pvec);
        const vector d = edge_mid - centre;
        u = (1.0 / std::sqrt(dot(d, d))) * d;
        v = vector{0, 0, 1};
        classify_ends_and_start_fbb(H, seg);
        // The partner's fbb: one interval 1 mm from the edge on its face.
        BLE_segment* partner = seg->other;
        FACE_s* across = BLE_seg_face(partner);
        vector across_sum{0, 0, 0};
        h = across->loop->halfedge;
        for (int n = 0; n < 4; ++n, h = h->forward) across_sum = across_sum + h->vertex->point->pvec;
        const vector to_edge = edge_mid - 0.25 * across_sum;
        const vector off = (-0.001 / std::sqrt(dot(to_edge, to_edge))) * to_edge;
        const vector pa = partner->bcurve.start->pvec + off;
        const vector pb = partner->bcurve.end->pvec + off;
        node* line = reinterpret_cast<node*>(GDS_create_line(pa, (1.0 / settle_side) * (pb - pa), DS_temporary));
        partner->fbb = BLE_create_boundary();
        partner->fbb->type = BLE_normal_bound;
        BLE_interval* piv = BLE_create_interval();
        piv->face = across;
        piv->owner = partner->fbb;
        piv->start = cvec{line, pa, 0.0};
        piv->end = cvec{line, pb, settle_side};
        partner->fbb->first = partner->fbb->last = piv;
    }

    BLE_interval* add(vector a, vector b)
    {
        return append_line_interval(seg->fbb, face, a, b, BLE_in_face, true);
    }

    // The halfedge of the face's loop other than `not_this` whose edge ends
    // at the point.
    HALFEDGE_s* loop_he_at(vector p, const HALFEDGE_s* not_this) const
    {
        HALFEDGE_s* h = face->loop->halfedge;
        for (int n = 0; n < 4; ++n, h = h->forward) {
            if (h == not_this || h->edge == E1) continue;
            if (BLE__coincide(h->vertex->point->pvec, p, 1e-12) ||
                BLE__coincide(h->other->vertex->point->pvec, p, 1e-12))
                return h;
        }
        return nullptr;
    }

    template <typename F>
    auto guarded(F f) -> decltype(f())
    {
        return ERR_protect(f, [&](const ERR_record& r) {
            if (r.code == ERR_code_not_available) stopped = r.routine;
            else ADD_FAILURE() << "unexpected failure in " << r.routine;
            return decltype(f())();
        });
    }

    BLE_segment* seg = nullptr;
    FACE_s* face = nullptr;
    vector centre{}, u{}, v{};
    std::string stopped;
};

TEST_F(SettleFbb, AMissingBoundaryIsReseatedOnlyAcrossExactlyOneHalfedge)
{
    ASSERT_NO_FATAL_FAILURE(blend_with_flags(0x10 | 0x20));
    struct miss {
        const char* name;
        vector a, b;
        bool one_halfedge;
    };
    // The section runs from the middle of the blend boundary (the blended
    // edge's middle) to the interval's middle.
    const vector corner = centre - settle_side / 2 * u + settle_side / 2 * v;
    const vector edge_mid = centre + settle_side / 2 * u;
    const vector through_corner = edge_mid + 1.5 * (corner - edge_mid);
    const miss cases[] = {
        {"through the far corner: two halfedges", through_corner - 0.001 * u, through_corner + 0.001 * u, false},
        {"beyond the opposite edge: one halfedge", centre - 0.008 * u - 0.002 * v, centre - 0.008 * u + 0.002 * v,
         true},
        {"beyond a side edge: one halfedge", centre + 0.008 * v - 0.001 * u, centre + 0.008 * v + 0.001 * u, true},
    };
    for (const miss& c : cases) {
        SCOPED_TRACE(c.name);
        seg->fbb->first = seg->fbb->last = nullptr;
        BLE_interval* iv = add(c.a, c.b);
        const put_back_state before = put_back_state::of(seg);
        BLE_interval* out = nullptr;
        node* error = nullptr;
        const int result = guarded([&] {
            return reseat_missing_segment(&out, &error, H, seg, iv, seg->bcurve.start, seg->bcurve.end, nullptr);
        });
        ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
        if (!c.one_halfedge) {
            EXPECT_EQ(result, BLE_fbb_ovlp_loop);
        } else if (result == BLE_fbb_ok) {
            HALFEDGE_s* opposite = face->loop->halfedge;
            for (int n = 0; n < 4 && opposite->edge != E1; ++n) opposite = opposite->forward;
            opposite = opposite->forward->forward;
            EXPECT_EQ(seg->face_he, opposite->other) << "on the face beyond the opposite edge";
            EXPECT_EQ(out, seg->fbb->first);
            continue;
        } else {
            EXPECT_EQ(result, BLE_fbb_ovlp_loop) << "the segmentation on the face beyond failed";
        }
        // A failed reseat may put back a copy of the fbb.
        put_back_state::of(seg).expect_same(before, false);
        EXPECT_EQ(record_of(H)->first, seg);
        EXPECT_EQ(record_of(H)->last, seg);
    }
}

TEST_F(SettleFbb, AMissingBoundaryWithRollAndCliffRuledOutIsAnOverlapLoop)
{
    ASSERT_NO_FATAL_FAILURE(blend_with_flags(0x80 | 0x100));
    BLE_interval* iv = add(centre - 0.008 * u - 0.002 * v, centre - 0.008 * u + 0.002 * v);
    HALFEDGE_s* crossed = face->loop->halfedge;
    for (int n = 0; n < 4 && crossed->edge == E1; ++n) crossed = crossed->forward;
    const put_back_state before = put_back_state::of(seg);
    BLE_interval* out = nullptr;
    node* error = nullptr;
    EXPECT_EQ(reseat_missing_segment(&out, &error, H, seg, iv, seg->bcurve.start, seg->bcurve.end, crossed),
              BLE_fbb_ovlp_loop);
    EXPECT_EQ(out, nullptr);
    put_back_state::of(seg).expect_same(before);
}

// A boundary leaving its face at the blend's end, across the edge beyond
// the end vertex, 1 mm from that vertex.
class OverflowAtEnd : public SettleFbb {
protected:
    void leave_at_end(int flags)
    {
        ASSERT_NO_FATAL_FAILURE(blend_with_flags(flags));
        const vector end_vertex = seg->bcurve.end->pvec;
        crossed = loop_he_at(end_vertex, seg->face_he);
        ASSERT_NE(crossed, nullptr);
        const vector inward = -0.001 * u;
        const vector leave = end_vertex + inward;
        const vector along = (1.0 / settle_side) * (seg->bcurve.end->pvec - seg->bcurve.start->pvec);
        iv = add(seg->bcurve.start->pvec + inward, leave + 0.001 * along);
        ecvec.halfedge = crossed;
        ecvec.curve_cvec = cvec{iv->start.curve, leave, NULL_DOUBLE};
        ecvec.edge_cvec = cvec{nullptr, leave, NULL_DOUBLE};
        bool sense = true;
        cvec s{}, e{};
        const bounded_curve piece = QTP_bcurve_of_halfedge(&sense, &s, &e, crossed, true);
        ASSERT_NE(piece.start, nullptr);
        ecvec.edge_cvec.curve = piece.start->curve;
        ecvec.tolerance = 1e-8;
        low.halfedge = nullptr;
        low.curve_cvec = iv->start;
        low.tolerance = 1e-8;
        r.lower = &low;
        r.upper = &ecvec;
        r.face = face;
        iv->imp = &r;
    }
    HALFEDGE_s* crossed = nullptr;
    BLE_interval* iv = nullptr;
    IFA_e ecvec{}, low{};
    IFA_i r{};
};

TEST_F(OverflowAtEnd, WithEveryWayRuledOutItFailsOnTheEdgeAtTheEcvec)
{
    ASSERT_NO_FATAL_FAILURE(leave_at_end(0x80 | 0x100 | 0x200));
    const put_back_state before = put_back_state::of(seg);
    BLE_interval* out = nullptr;
    node* error = nullptr;
    EXPECT_FALSE(guarded([&] { return overflow_at_end(&out, &error, H, seg, iv, &r, false); }));
    EXPECT_TRUE(stopped.empty()) << stopped;
    EXPECT_EQ(error, reinterpret_cast<node*>(crossed->edge));
    put_back_state::of(seg).expect_same(before);
    EXPECT_EQ(record_of(H)->last, seg);
}

TEST_F(OverflowAtEnd, ARollOverTheEdgeAddsAPieceOrLeavesThePairAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(leave_at_end(0x10 | 0x100 | 0x200));
    const put_back_state before = put_back_state::of(seg);
    BLE_interval* out = nullptr;
    node* error = nullptr;
    const bool done = guarded([&] { return overflow_at_end(&out, &error, H, seg, iv, &r, false); });
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    if (done) {
        ASSERT_NE(seg->next, nullptr);
        EXPECT_EQ(seg->next->face_he, crossed->other);
        EXPECT_EQ(seg->end->he, crossed);
        EXPECT_EQ(out, seg->fbb->last);
    } else {
        EXPECT_EQ(error, reinterpret_cast<node*>(crossed->edge));
        put_back_state::of(seg).expect_same(before);
        EXPECT_EQ(record_of(H)->last, seg);
        EXPECT_EQ(record_of(H)->other->first, seg->other);
    }
}

}  // namespace
