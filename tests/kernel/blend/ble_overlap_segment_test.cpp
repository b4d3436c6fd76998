// The overflow segment pair on the imported 10 mm cube, its edge {x = 10 mm,
// y = 10 mm} blended at 1 mm and split into two segments, each with a hand
// made fbb on its face and on its partner's (lines 1 mm from the edge): a
// piece rolled between the two, keep mode moving only the ends, the split
// refused on a later call, an exit interval cut to nothing, and a start
// point beyond the segment leaving it uncut.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>

namespace {

constexpr double oseg_side = 0.01;
constexpr double oseg_range = 0.001;

class OverflowSegment : public BlendCubeEdge {
protected:
    // The blend is split into two segments (else left in one).
    virtual bool two_segments() const { return true; }

    void SetUp() override
    {
        BlendCubeEdge::SetUp();
        if (HasFatalFailure()) return;
        write_exact_rolling_ball(E1);
        BLE_parameters parameters{};
        ASSERT_EQ(BLE_he_blend_parameters(&parameters, H), BLE_fp_ok);
        if (two_segments()) {
            ASSERT_TRUE(BLE_split_last_segment(H, BLE_convex));
        }
        s1 = record_of(H)->first;
        s2 = s1->next;
        ASSERT_EQ(s2 != nullptr, two_segments());
        if (s2 != nullptr) {
            ASSERT_EQ(s2->next, nullptr);
        }
        for (BLE_segment* s : {s1, s2}) {
            if (s == nullptr) continue;
            hand_fbb(s, 1);
            hand_fbb(s->other, 1);
        }
    }

    // The offset into the segment's face, away from the other face.
    vector into_face(const BLE_segment* s) const
    {
        const FACE_s* f = BLE_seg_face(s);
        bool on_x = true;
        HALFEDGE_s* h = f->loop->halfedge;
        for (int n = 0; n < 4; ++n, h = h->forward) on_x = on_x && h->vertex->point->pvec.x == oseg_side;
        return on_x ? vector{0, -oseg_range, 0} : vector{-oseg_range, 0, 0};
    }

    // The point of the boundary line of s at height z.
    vector at_z(const BLE_segment* s, double z) const
    {
        return vector{oseg_side, oseg_side, z} + into_face(s);
    }

    // A fresh fbb of `count` equal intervals along s's boundary piece.
    void hand_fbb(BLE_segment* s, int count)
    {
        const vector a = s->bcurve.start->pvec + into_face(s);
        const vector b = s->bcurve.end->pvec + into_face(s);
        const double length = std::sqrt(dot(b - a, b - a));
        node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / length) * (b - a), 3));
        s->fbb = BLE_create_boundary();
        s->fbb->type = BLE_normal_bound;
        for (int i = 0; i < count; ++i) {
            const vector p = a + (double(i) / count) * (b - a);
            const vector q = a + (double(i + 1) / count) * (b - a);
            BLE_interval* iv = BLE_create_interval();
            iv->face = BLE_seg_face(s);
            iv->start = cvec{line, p, length * i / count};
            iv->end = cvec{line, q, length * (i + 1) / count};
            append_interval(s->fbb, iv);
        }
    }

    static int count(const BLE_boundary* b)
    {
        int n = 0;
        for (const BLE_interval* i = b->first; i != nullptr && n < 100; i = i->next) ++n;
        return n;
    }

    // The call record of a rolling piece from s1 to s2 between the heights.
    BLE_overlap_segment_args roll(double from_z, double to_z)
    {
        BLE_overlap_segment_args a{};
        a.error_entity = &error;
        a.segment = s1;
        a.following = s2;
        a.he = H;
        a.exit = s1->fbb->last;
        a.entry = s2->fbb->first;
        a.first = a.last = true;
        a.start_point = at_z(s1, from_z);
        a.start_tol = 1e-7;
        a.end_point = at_z(s2, to_z);
        a.end_tol = 1e-7;
        a.face_he = H->forward->other;
        return a;
    }

    // Runs the routine; a not-available failure that stops it goes to
    // `stopped`, any other failure fails the test.
    bool run(BLE_overlap_segment_args& a)
    {
        return ERR_protect([&] { return BLE__overlap_segment(&a); },
                           [&](const ERR_record& r) {
                               if (r.code == ERR_code_not_available) stopped = r.routine;
                               else ADD_FAILURE() << "unexpected failure in " << r.routine;
                               return false;
                           });
    }

    // The height of the boundary where the two segments meet.
    double joint_z() const { return s1->bcurve.end->pvec.z; }

    BLE_segment* s1 = nullptr;
    BLE_segment* s2 = nullptr;
    node* error = nullptr;
    std::string stopped;
};

TEST_F(OverflowSegment, APieceIsLinkedBetweenTheSegmentsWhichEndAndStartAtIt)
{
    const double zj = joint_z();
    const double dz = s2->bcurve.end->pvec.z > zj ? 0.001 : -0.001;
    BLE_overlap_segment_args a = roll(zj - dz, zj + dz);
    const bool built = run(a);
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    ASSERT_TRUE(built);
    ASSERT_EQ(chain_length(record_of(H)), 3);
    BLE_segment* piece = s1->next;
    ASSERT_EQ(piece->next, s2);
    EXPECT_EQ(piece->face_he, a.face_he);
    EXPECT_EQ(piece->cliff, nullptr);
    ASSERT_NE(piece->part_edge_hes, nullptr) << "a rolling piece lists its face halfedge as climbed";
    EXPECT_EQ(LIS_pointer_at(piece->part_edge_hes, 1), reinterpret_cast<node*>(a.face_he));
    EXPECT_EQ(piece->other->face_he, s2->other->face_he);
    EXPECT_NEAR(s1->bcurve.end->pvec.z, zj - dz, 1e-9) << "the segment is cut at the piece's start";
    EXPECT_NEAR(s2->bcurve.start->pvec.z, zj + dz, 1e-9) << "the following segment at its end";
    EXPECT_NEAR(piece->bcurve.start->pvec.z, zj - dz, 1e-9);
    EXPECT_NEAR(piece->bcurve.end->pvec.z, zj + dz, 1e-9);
    EXPECT_NEAR(s1->fbb->last->end.pvec.z, zj - dz, 1e-9);
    EXPECT_EQ(s1->fbb->last->end.t, NULL_DOUBLE);
    EXPECT_NEAR(s2->fbb->first->start.pvec.z, zj + dz, 1e-9);
    EXPECT_EQ(s1->end->he, a.face_he->other);
    EXPECT_EQ(piece->start->he, a.face_he);
    EXPECT_EQ(piece->end->he, a.face_he);
    EXPECT_EQ(s2->start->he, a.face_he->other);
    // The partners: s1's partner now starts, s2's now ends, across the ball.
    EXPECT_NEAR(s1->other->fbb->first->start.pvec.z, zj - dz, 1e-9);
    EXPECT_NEAR(s2->other->fbb->last->end.pvec.z, zj + dz, 1e-9);
    EXPECT_EQ(s1->other->start->he, nullptr);
}

TEST_F(OverflowSegment, KeepModeMovesTheEndsOnly)
{
    const double zj = joint_z();
    const double dz = s2->bcurve.end->pvec.z > zj ? 0.001 : -0.001;
    BLE_overlap_segment_args a = roll(zj - dz, zj + dz);
    a.keep = true;
    const bool moved = run(a);
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    EXPECT_TRUE(moved);
    EXPECT_EQ(chain_length(record_of(H)), 2) << "no new pair";
    EXPECT_EQ(s1->next, s2);
    EXPECT_NEAR(s1->fbb->last->end.pvec.z, zj - dz, 1e-9);
    EXPECT_NEAR(s2->fbb->first->start.pvec.z, zj + dz, 1e-9);
    EXPECT_NEAR(s1->end->pvec.z, zj - dz, 1e-9);
    EXPECT_NEAR(s2->start->pvec.z, zj + dz, 1e-9);
}

TEST_F(OverflowSegment, TheSplitOfASingleSegmentIsRefusedOnALaterCall)
{
    BLE_overlap_segment_args a = roll(joint_z(), joint_z());
    a.following = s1;
    a.entry = s1->fbb->first;
    a.first = false;
    BLE_interval* last_before = s1->fbb->last;
    EXPECT_FALSE(run(a));
    EXPECT_TRUE(stopped.empty()) << stopped;
    EXPECT_EQ(chain_length(record_of(H)), 2);
    EXPECT_EQ(s1->fbb->last, last_before);
}

TEST_F(OverflowSegment, AnExitIntervalCutToNothingIsDroppedOrBecomesAPoint)
{
    struct shape {
        const char* name;
        int intervals;
    };
    for (const shape c : {shape{"beside another interval: dropped", 2}, shape{"the only one: a point", 1}}) {
        SCOPED_TRACE(c.name);
        hand_fbb(s1, c.intervals);
        BLE_interval* exit = s1->fbb->last;
        BLE_interval* before = exit->previous;
        BLE_overlap_segment_args a = roll(0, joint_z());
        a.start_point = exit->start.pvec;
        a.end_point = s2->fbb->first->start.pvec;
        run(a);
        ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
        if (before != nullptr) {
            EXPECT_EQ(s1->fbb->last, before);
            EXPECT_EQ(before->next, nullptr);
            EXPECT_EQ(s1->fbb->type, BLE_normal_bound);
        } else {
            EXPECT_EQ(s1->fbb->first, exit);
            EXPECT_EQ(exit->type, BLE_pnt_face);
            EXPECT_EQ(exit->start.curve, nullptr);
            EXPECT_EQ(s1->fbb->type, BLE_degen_bound);
        }
        // Back to two segments for the next shape.
        record_of(H)->first = s1;
        s1->next = s2;
        s2->previous = s1;
        s2->other->next = s1->other;
        s1->other->previous = s2->other;
        record_of(H)->other->first = s2->other;
    }
}

TEST_F(OverflowSegment, AStartPointBeyondTheSegmentLeavesItUncut)
{
    const double zj = joint_z();
    const double dz = s2->bcurve.end->pvec.z > zj ? 0.001 : -0.001;
    const vector own_start = s1->bcurve.start->pvec;
    const vector own_end = s1->bcurve.end->pvec;
    BLE_overlap_segment_args a = roll(zj + dz, zj + 2 * dz);
    run(a);
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    EXPECT_TRUE(BLE__coincide(s1->bcurve.end->pvec, own_end, 1e-12)) << "not cut";
    ASSERT_NE(s1->next, s2) << "a piece was made";
    EXPECT_TRUE(BLE__coincide(s1->next->bcurve.start->pvec, own_start, 1e-12))
        << "the piece starts at the segment's start";
}

}  // namespace

namespace {

TEST_F(OverflowSegment, ASegmentSplitByItsOwnOverflowIsDoubledWithCopiedSurfaces)
{
    hand_fbb(s1, 3);
    hand_fbb(s1->other, 1);
    auto plane = [](vector n) {
        return reinterpret_cast<node*>(GDS_create_plane(vector{0, 0, 0}, n, DS_temporary, null_vector));
    };
    node* spine = reinterpret_cast<node*>(GDS_create_line(vector{0.009, 0.009, 0}, vector{0, 0, 1}, DS_temporary));
    node* blend = reinterpret_cast<node*>(GDS_create_blended_edge(GDS_blend_side{plane(vector{1, 0, 0}), 1, 1, 'R'},
                                                                  GDS_blend_side{plane(vector{0, 1, 0}), 1, 1, 'R'},
                                                                  spine, '_', nullptr, nullptr, '+', DS_temporary));
    s1->blend = s1->other->blend = blend;
    BLE_interval* exit = s1->fbb->first;
    BLE_interval* entry = s1->fbb->last;
    const vector p = 0.5 * (exit->start.pvec + exit->end.pvec);
    const vector q = 0.5 * (entry->start.pvec + entry->end.pvec);
    BLE_overlap_segment_args a = roll(0, 0);
    a.following = s1;
    a.exit = exit;
    a.entry = entry;
    a.start_point = p;
    a.end_point = q;
    const bool built = run(a);
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    ASSERT_TRUE(built);
    ASSERT_EQ(chain_length(record_of(H)), 4) << "the segment, the piece, the segment's double, the next one";
    BLE_segment* piece = s1->next;
    BLE_segment* twin = piece->next;
    ASSERT_EQ(twin->next, s2);
    EXPECT_EQ(twin->blend, blend) << "the double keeps the blend surface";
    ASSERT_NE(s1->blend, blend) << "the segment gets a copy";
    ASSERT_EQ(DS_node_type(s1->blend), BLENDED_EDGE_nt);
    EXPECT_NE(reinterpret_cast<BLENDED_EDGE_s*>(s1->blend)->spine, spine) << "with a copy of the spine";
    EXPECT_EQ(s1->other->blend, s1->blend) << "shared by the pair as before";
    // The segment's fbb ends at the piece's start, its double's starts at the
    // piece's end with a copy of the entry interval.
    EXPECT_EQ(s1->fbb->last, exit);
    EXPECT_TRUE(BLE__coincide(exit->end.pvec, p, 1e-12));
    ASSERT_NE(twin->fbb, nullptr);
    EXPECT_EQ(count(twin->fbb), 1);
    EXPECT_NE(twin->fbb->first, entry);
    EXPECT_TRUE(BLE__coincide(twin->fbb->first->start.pvec, q, 1e-12));
    EXPECT_TRUE(BLE__coincide(twin->fbb->first->end.pvec, entry->end.pvec, 1e-12));
    EXPECT_NEAR(s1->bcurve.end->pvec.z, p.z, 1e-9);
    EXPECT_NEAR(twin->bcurve.start->pvec.z, q.z, 1e-9);
    // The partners: the segment's now starts across from p, its double's
    // ends across from q.
    EXPECT_NEAR(s1->other->fbb->first->start.pvec.z, p.z, 1e-9);
    EXPECT_NEAR(twin->other->fbb->last->end.pvec.z, q.z, 1e-9);
}

}  // namespace

namespace {

// The blend left in one segment whose fbb stands for a closed ring as the
// overflow scan leaves it before resolving a run: turned to start at the
// entry interval, with the segment's ends at the entry point, and the run
// from the exit interval to the fbb's end. The piece carries the blend from
// the exit back round to the segment's own start (the wrap flag).
class OverflowRingSegment : public OverflowSegment {
protected:
    bool two_segments() const override { return false; }
};

TEST_F(OverflowRingSegment, AWrappedSplitClosesTheRingOnTheSegmentItself)
{
    hand_fbb(s1, 4);
    hand_fbb(s1->other, 2);
    BLE_boundary* fbb = s1->fbb;
    BLE_interval* entry = fbb->first;
    BLE_interval* exit = entry->next->next;
    fbb->last->type = BLE_in_overflow;
    node* blend = reinterpret_cast<node*>(
        GDS_create_plane(vector{0, 0, 0}, vector{1, 0, 0}, DS_temporary, null_vector));
    s1->blend = s1->other->blend = blend;
    const vector p = 0.5 * (exit->start.pvec + exit->end.pvec);
    const vector q = entry->start.pvec;
    const vector seam = s1->bcurve.end->pvec;
    BLE_overlap_segment_args a{};
    a.error_entity = &error;
    a.segment = s1;
    a.following = s1;
    a.he = H;
    a.exit = exit;
    a.entry = entry;
    a.first = a.last = true;
    a.start_point = p;
    a.start_tol = 1e-7;
    a.end_point = q;
    a.end_tol = 1e-7;
    a.face_he = H->forward->other;
    a.wrap = true;
    const bool built = run(a);
    ASSERT_FALSE(!stopped.empty()) << "the call failed in " << stopped;
    ASSERT_TRUE(built);

    // The segment and the piece, and nothing else, in both chains.
    BLE_he_data* record = record_of(H);
    ASSERT_EQ(chain_length(record), 2);
    BLE_segment* piece = s1->next;
    EXPECT_EQ(piece->previous, s1);
    EXPECT_EQ(piece->next, nullptr);
    EXPECT_EQ(record->last, piece);
    EXPECT_EQ(record->other->first, piece->other);
    EXPECT_EQ(piece->other->next, s1->other);
    EXPECT_EQ(s1->other->previous, piece->other);
    EXPECT_EQ(s1->blend, blend) << "no double shares the segment's surfaces";

    // The piece runs from the exit point back to the ring's seam.
    EXPECT_NEAR(piece->bcurve.start->pvec.z, p.z, 1e-9);
    EXPECT_TRUE(BLE__coincide(piece->bcurve.end->pvec, seam, 1e-12));
    EXPECT_EQ(piece->start->he, a.face_he);
    EXPECT_EQ(piece->end->he, a.face_he);

    // The segment ends at the exit point and starts again at the entry.
    EXPECT_EQ(fbb->last, exit);
    EXPECT_TRUE(BLE__coincide(exit->end.pvec, p, 1e-12));
    EXPECT_EQ(fbb->first, entry);
    EXPECT_EQ(entry->previous, nullptr);
    EXPECT_EQ(entry->start.t, NULL_DOUBLE) << "the entry interval starts at the end point";
    EXPECT_EQ(s1->end->he, a.face_he->other);
    ASSERT_NE(s1->start, nullptr);
    EXPECT_TRUE(BLE__coincide(s1->start->pvec, q, 1e-12));
    EXPECT_EQ(s1->start->he, a.face_he->other);

    // Its partner's fbb, a ring too, opened across from the exit point and
    // cut across from the entry point: the part across from the piece is
    // gone.
    BLE_boundary* across = s1->other->fbb;
    ASSERT_NE(across, nullptr);
    EXPECT_EQ(count(across), 2);
    EXPECT_NEAR(across->first->start.pvec.z, p.z, 1e-9);
    EXPECT_NEAR(across->last->end.pvec.z, q.z, 1e-9);
    EXPECT_EQ(across->last->next, nullptr);
}

}  // namespace
