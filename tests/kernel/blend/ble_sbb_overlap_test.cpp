// Overlaps at the ends of an sbb on the imported 10 mm cube: the checks that
// answer 1 without looking (no crossing recorded, unblended neighbours, a
// vertex type that needs none, a face of one loop) and the reach into a
// blended neighbour's fbb.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>

namespace {

class SbbOverlap : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        H = edges[0]->halfedge;
        F = H->forward;
        B = H->backward;
        ASSERT_NE(F, nullptr);
        ASSERT_NE(B, nullptr);
        // The sbb's crossings: at the middle of the edge after H (upper) and
        // of the edge before it (lower).
        mid_f = 0.5 * (F->vertex->point->pvec + F->other->vertex->point->pvec);
        mid_b = 0.5 * (B->vertex->point->pvec + B->other->vertex->point->pvec);
        upper.edge_cvec = middle_of(F);
        lower.edge_cvec = middle_of(B);
        ASSERT_NE(upper.edge_cvec.curve, nullptr);
        ASSERT_NE(lower.edge_cvec.curve, nullptr);
        ASSERT_TRUE(BLE__coincide(upper.edge_cvec.pvec, mid_f, 1e-12));
        ASSERT_TRUE(BLE__coincide(lower.edge_cvec.pvec, mid_b, 1e-12));
        upper.curve_cvec = upper.edge_cvec;
        upper.halfedge = F;
        lower.curve_cvec = lower.edge_cvec;
        lower.halfedge = B;
        crossing.lower = &lower;
        crossing.upper = &upper;
        crossing.type = IFA_in_face;
        sbb = BLE_create_interval();
        sbb->imp = &crossing;
    }

    // The middle of the halfedge's straight edge as a cvec on its curve.
    static cvec middle_of(HALFEDGE_s* h)
    {
        bool sense = true;
        cvec s{}, e{};
        const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &s, &e, h, true);
        if (bc.start == nullptr || bc.end == nullptr) return cvec{nullptr, vector{0, 0, 0}, 0.0};
        return cvec{bc.start->curve, 0.5 * (bc.start->pvec + bc.end->pvec), 0.5 * (bc.start->t + bc.end->t)};
    }

    // Runs fn; a failure that unwinds from it is a test failure.
    template <class Fn>
    static void runs(Fn&& fn)
    {
        ERR_protect(
            [&] {
                fn();
                return 0;
            },
            [](const ERR_record& r) {
                ADD_FAILURE() << "unexpected failure in " << r.routine;
                return 0;
            });
    }

    HALFEDGE_s* H = nullptr;
    HALFEDGE_s* F = nullptr;
    HALFEDGE_s* B = nullptr;
    vector mid_f{}, mid_b{};
    IFA_e lower{}, upper{};
    IFA_i crossing{};
    BLE_interval* sbb = nullptr;
};

TEST_F(SbbOverlap, NothingToMeetAnswersOneWithNoHalfedge)
{
    struct probe {
        const char* name;
        bool with_crossing;
    };
    for (const probe& p : {probe{"no crossing recorded", false}, probe{"unblended neighbours", true}}) {
        SCOPED_TRACE(p.name);
        sbb->imp = p.with_crossing ? &crossing : nullptr;
        HALFEDGE_s* out = H;
        EXPECT_EQ(spot_end_overlap(&out, H, sbb), BLE_sbb_ok);
        EXPECT_EQ(out, H) << "left alone without a blended neighbour";
        out = nullptr;
        EXPECT_EQ(spot_start_overlap(&out, H, sbb), BLE_sbb_ok);
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(SbbOverlap, EntriesClearTheHalfedgeAndNeedAStartHalfedge)
{
    // The blend's records exist but its first and last segments' start
    // records name no halfedge: no check is made whatever the vertex type.
    write_exact_rolling_ball(H->edge);
    BLE_parameters parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&parameters, H), BLE_fp_ok);
    HALFEDGE_s* out = H;
    EXPECT_EQ(BLE__sbb_end_overlap(&out, H, sbb), BLE_sbb_ok);
    EXPECT_EQ(out, nullptr);
    out = H;
    EXPECT_EQ(BLE__sbb_start_overlap(&out, H, sbb), BLE_sbb_ok);
    EXPECT_EQ(out, nullptr);
}

TEST_F(SbbOverlap, ABlendedNextHalfedgeIsAskedForItsFbb)
{
    HALFEDGE_s* q = F->forward;
    write_exact_rolling_ball(q->edge);
    BLE_parameters parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&parameters, q), BLE_fp_ok);
    int result = 0;
    HALFEDGE_s* out = nullptr;
    runs([&] { result = spot_end_overlap(&out, H, sbb); });
    EXPECT_NE(result, BLE_sbb_illegal_ovlp);
}

TEST_F(SbbOverlap, AFaceOfOneLoopHasNoRingOnAnotherLoop)
{
    HALFEDGE_s* out = H;
    EXPECT_FALSE(blended_ring_of_other_loop(&out, H));
    EXPECT_EQ(out, nullptr);
}

TEST_F(SbbOverlap, ARingBoundaryCrossingTheSectionToTheSbbInterval)
{
    // The section runs in H's face from the start of the boundary along H
    // (H's start, for an unblended halfedge) to the sbb interval's start at
    // the face's centre. It needs no fbb of the segment.
    FACE_s* face = H->loop->face;
    ASSERT_EQ(DS_node_type(face->surface), PLANE_nt);
    const vector n = reinterpret_cast<PLANE_s*>(face->surface)->normal;
    vector centre{0, 0, 0};
    int count = 0;
    HALFEDGE_s* h = H;
    do {
        centre = centre + h->vertex->point->pvec;
        ++count;
        h = h->forward;
    } while (h != H && count < 8);
    centre = (1.0 / count) * centre;
    BLE_cvec bs{}, be{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&bs, &be, H));
    const vector A = bs.pvec;
    const vector across = MAT_normalise(cross(n, centre - A));
    const vector middle = 0.5 * (A + centre);
    const double reach = 0.2 * std::sqrt(dot(centre - A, centre - A));
    auto line_interval = [](vector a, vector b) {
        const double l = std::sqrt(dot(b - a, b - a));
        node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / l) * (b - a), DS_temporary));
        BLE_interval* i = BLE_create_interval();
        i->type = BLE_in_face;
        i->start = cvec{line, a, 0.0};
        i->end = cvec{line, b, l};
        return i;
    };
    sbb->start = cvec{nullptr, centre, NULL_DOUBLE};
    sbb->end = sbb->start;
    struct row {
        const char* what;
        bool fbb;
        vector from, to;  // the ring interval
        bool crosses;
    };
    const row rows[] = {
        {"across the middle", true, middle - reach * across, middle + reach * across, true},
        {"across the middle, the segment without fbb", false, middle - reach * across, middle + reach * across, true},
        {"short of the section", true, middle + reach * across, middle + 2 * reach * across, false},
        {"through the section's end", true, centre - reach * across, centre + reach * across, false},
    };
    for (const row& w : rows) {
        SCOPED_TRACE(w.what);
        BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
        seg->face_he = H;
        if (w.fbb) {
            seg->fbb = BLE_create_boundary();
            BLE_interval* own = line_interval(A + 0.1 * (centre - A), A + 0.1 * (centre - A) + reach * across);
            own->owner = seg->fbb;
            seg->fbb->first = seg->fbb->last = own;
        }
        bool answer = false;
        runs([&] { answer = ring_boundaries_cross(seg, sbb, line_interval(w.from, w.to)); });
        EXPECT_EQ(answer, w.crosses);
    }
}

// The piece is the stretch of the crossed edge that the sbb's boundary
// passes before it leaves the face: from the vertex the edge shares with
// the blended halfedge to the crossing. A neighbour's boundary ending there
// has been run into; one ending beyond the crossing, towards the far end,
// leaves land between the two blends and must not count (two blends on
// one face that do not meet).
TEST_F(SbbOverlap, ThePieceRunsFromTheSharedVertexToTheCrossing)
{
    // After the blended halfedge: F from its start (H's vertex) to the
    // crossing; before it: B from the crossing to its end (H's start).
    struct side {
        const char* name;
        HALFEDGE_s* f;
        vector p;
        const VERTEX_s* shared;
        vector far;
    };
    const side sides[] = {
        {"after", F, mid_f, H->vertex, F->vertex->point->pvec},
        {"before", B, mid_b, H->other->vertex, B->other->vertex->point->pvec},
    };
    for (const side& sd : sides) {
        SCOPED_TRACE(sd.name);
        cvec piece[2];
        ASSERT_TRUE(BLE__sbb_piece_from_crossing(piece, sd.f, sd.f == F ? upper.edge_cvec : lower.edge_cvec, sd.shared));
        const bool p_first = BLE__coincide(piece[0].pvec, sd.p, 0.0);
        EXPECT_TRUE(p_first || BLE__coincide(piece[1].pvec, sd.p, 0.0));
        EXPECT_TRUE(BLE__coincide(piece[p_first ? 1 : 0].pvec, sd.shared->point->pvec, 1e-12));
        // A point between the shared vertex and the crossing lies on the
        // piece; the crossing itself and a point beyond it do not count.
        const vector before = 0.5 * (sd.p + sd.shared->point->pvec);
        const vector beyond = 0.5 * (sd.p + sd.far);
        EXPECT_TRUE(BLE__sbb_point_on_piece(before, piece, sd.p));
        EXPECT_FALSE(BLE__sbb_point_on_piece(sd.p, piece, sd.p));
        EXPECT_FALSE(BLE__sbb_point_on_piece(beyond, piece, sd.p));
        EXPECT_FALSE(BLE__sbb_point_on_piece(sd.far, piece, sd.p));
    }
}

}  // namespace
