// End boundaries round a blended vertex of the fixture cube: a rolling-ball
// blend of 1 mm on one convex edge, closed at the edge's end vertex Q over
// the third face T (a quarter circle from A on the own face to B on the
// partner's face). The join of two partial boundaries (its meeting point on
// one face, an end met within its edge tolerance, the fbb end moved there,
// the estimates tried when the end records have no halfedge), the
// halfedge-by-halfedge febb, and the pieces over a neighbouring blend (the
// shared halfedge, the range at the vertex, the neighbour's febb reused
// reversed, the failing first range).
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class FebbRoundVertex : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        H = edges[0]->halfedge;
        after_H = BLE_next_he(H);
        before_partner = BLE_previous_he(H->other);
        Q = H->vertex->point->pvec;
        auto unit = [](vector v) { return v * (1.0 / std::sqrt(dot(v, v))); };
        along = unit(Q - H->other->vertex->point->pvec);
        const vector in_G = unit(after_H->vertex->point->pvec - Q);
        const vector in_F = unit(before_partner->other->vertex->point->pvec - Q);
        centre = Q + (in_F + in_G) * r;
        A = Q + in_G * r;
        B = Q + in_F * r;
        cylinder = reinterpret_cast<node*>(GDS_create_cylinder(centre, along, r, '+', DS_temporary, in_G));
        T = BLE__he_face(after_H->other);

        seg = BLE_segment{};
        partner = BLE_segment{};
        seg_end = BLE_seg_end{nullptr, A, NULL_DOUBLE};
        partner_start = BLE_seg_end{nullptr, B, NULL_DOUBLE};
        seg.other = &partner;
        partner.other = &seg;
        seg.face_he = H;
        partner.face_he = H->other;
        seg.tolerance = partner.tolerance = NULL_DOUBLE;
        seg.convexity = partner.convexity = BLE_convex;
        seg.blend = cylinder;
        seg.end = &seg_end;
        partner.start = &partner_start;
        fbb = BLE_create_boundary();
        partner_fbb = BLE_create_boundary();
        line_interval_on(fbb, BLE__he_face(H), A - along * 0.004, A);
        line_interval_on(partner_fbb, BLE__he_face(H->other), B, B - along * 0.004);
        seg.fbb = fbb;
        partner.fbb = partner_fbb;
    }
    void TearDown() override
    {
        BLE__set_relax_3_sf_seam(nullptr);
        BlendCube::TearDown();
    }

    double off_cylinder(vector X) const
    {
        const vector d = X - centre;
        const vector radial = d - along * dot(d, along);
        return std::fabs(std::sqrt(dot(radial, radial)) - r);
    }
    double off_T(vector X) const { return std::fabs(dot(X - Q, along)); }
    static char sense_of(node* geometry)
    {
        return *(reinterpret_cast<const char*>(geometry) + DS_field_offset(DS_node_type(geometry), "sense"));
    }
    static int length_of(const BLE_boundary* b)
    {
        int n = 0;
        for (const BLE_interval* i = b->first; i != nullptr && n < 100; i = i->next) ++n;
        return n;
    }
    // Every interval lies on the blend and on T, and each starts where the
    // one before ended.
    void expect_chain_on_blend_and_T(const BLE_boundary* b, vector from, vector to) const
    {
        ASSERT_NE(b->first, nullptr);
        vector at = from;
        const double t = 10 * RES_linear();
        int n = 0;
        for (const BLE_interval* i = b->first; i != nullptr && n < 100; i = i->next, ++n) {
            EXPECT_TRUE(BLE__coincide(i->start.pvec, at, t)) << "interval " << n << " starts where the last ended";
            for (const cvec* e : {&i->start, &i->end}) {
                EXPECT_LE(off_cylinder(e->pvec), t);
                EXPECT_LE(off_T(e->pvec), t);
            }
            at = i->end.pvec;
        }
        EXPECT_TRUE(BLE__coincide(at, to, t));
    }

    const double r = 0.001;
    HALFEDGE_s* H = nullptr;
    HALFEDGE_s* after_H = nullptr;         // on the own face G, leaving Q
    HALFEDGE_s* before_partner = nullptr;  // on the partner's face F, entering Q
    vector Q{}, along{}, centre{}, A{}, B{};
    node* cylinder = nullptr;
    FACE_s* T = nullptr;
    BLE_segment seg{}, partner{};
    BLE_seg_end seg_end{}, partner_start{};
    BLE_boundary* fbb = nullptr;
    BLE_boundary* partner_fbb = nullptr;

    // One run of the partial-febb join from the own fbb, entering the
    // vertex over `forward` and leaving it over `backward_he`: the
    // boundaries it fills, the culprit, its answer (`joined` as given when
    // it did not run through), and the routine of a not-available failure
    // that stopped it ("" otherwise).
    struct join_run {
        BLE_boundary* febb;
        BLE_boundary* backward;
        BLE_boundary* spare;
        node* culprit;
        bool joined;
        std::string stop;
    };
    join_run join(BLE_boundary* own, HALFEDGE_s* forward, HALFEDGE_s* backward_he, bool joined)
    {
        join_run r{BLE_create_boundary(), BLE_create_boundary(), BLE_create_boundary(), nullptr, joined, ""};
        r.stop = stopped_at([&] {
            r.joined = join_partial_febbs(&r.culprit, r.febb, r.backward, r.spare, H, &seg, own, partner_fbb, forward,
                                          backward_he);
        });
        return r;
    }
};

// Both passes stopped at T, one from each side round Q: the faces are one,
// the meeting point is the partner fbb's start and one merged interval
// closes the gap on the blend and T.
TEST_F(FebbRoundVertex, JoinOnOneFaceBuildsOneMergedInterval)
{
    HALFEDGE_s* forward_on_T = after_H->other;        // enters Q on T
    HALFEDGE_s* backward_on_T = before_partner->other;  // leaves Q on T
    seg_end.he = after_H;  // the records the two passes started from
    partner_start.he = before_partner;
    const BLE_interval* fbb_end = fbb->last;
    const vector fbb_end_point = fbb_end->end.pvec;
    const auto [febb, backward, spare, culprit, joined, stop] = join(fbb, forward_on_T, backward_on_T, false);
    ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
    ASSERT_TRUE(joined);
    EXPECT_EQ(length_of(febb), 1);
    EXPECT_EQ(febb->first->type, BLE_in_merged);
    EXPECT_EQ(febb->first->face, T);
    EXPECT_EQ(febb->first->owner, febb);
    expect_chain_on_blend_and_T(febb, A, B);
    EXPECT_EQ(backward->first, nullptr) << "the partner's end is the meeting point";
    EXPECT_EQ(fbb->last, fbb_end);
    EXPECT_TRUE(BLE__coincide(fbb->last->end.pvec, fbb_end_point, 0.0)) << "the fbb keeps its end";
}

// A meeting point within twice the edge tolerance of the forward end builds
// nothing on that side; with nothing left of the febb, the fbb's end moves
// to the meeting point, and an end interval so shortened below `RES_linear`
// is dropped, or made a point interval of a degenerate fbb when alone.
TEST_F(FebbRoundVertex, JoinAtAnEndWithinTheEdgeToleranceMovesTheFbbEnd)
{
    HALFEDGE_s* forward_on_T = after_H->other;
    HALFEDGE_s* backward_on_T = before_partner->other;
    seg_end.he = after_H;
    partner_start.he = before_partner;
    const double gap = 0.5 * RES_linear();
    const struct {
        const char* name;
        bool single_interval;
    } cases[] = {{"two fbb intervals: the short end one is dropped", false},
                 {"one fbb interval: it becomes a point", true}};
    EDGE_s* edge = forward_on_T->edge;
    const double kept_tolerance = edge->tolerance;
    edge->tolerance = 0.002;  // twice is beyond |A - B|
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An fbb ending at A whose end interval starts just beside B.
        BLE_boundary* own = BLE_create_boundary();
        BLE_interval* before = nullptr;
        if (!c.single_interval) before = line_interval_on(own, BLE__he_face(H), A - along * 0.004, B + along * gap);
        BLE_interval* end_interval = line_interval_on(own, BLE__he_face(H), B + along * gap, A);
        own->type = BLE_normal_bound;
        seg.fbb = own;
        seg_end.pvec = A;
        const auto [febb, backward, spare, culprit, joined, stop] = join(own, forward_on_T, backward_on_T, false);
        ASSERT_TRUE(joined);
        EXPECT_EQ(febb->first, nullptr) << "no interval on the met side";
        EXPECT_EQ(backward->first, nullptr);
        EXPECT_TRUE(BLE__coincide(seg_end.pvec, B, 0.0)) << "the end record moved to the meeting point";
        if (c.single_interval) {
            EXPECT_EQ(own->first, end_interval);
            EXPECT_EQ(own->last, end_interval);
            EXPECT_EQ(end_interval->type, BLE_pnt_face);
            EXPECT_EQ(own->type, BLE_degen_bound);
        } else {
            EXPECT_EQ(own->last, before);
            EXPECT_EQ(before->next, nullptr);
            EXPECT_EQ(own->type, BLE_normal_bound);
        }
        EXPECT_EQ(end_interval->imp, nullptr);
        EXPECT_TRUE(BLE__coincide(end_interval->end.pvec, B, 0.0));
    }
    edge->tolerance = kept_tolerance;
}

// The estimates the join relaxes, recorded by a three-surface seam that
// answers each estimate itself (so that every pair goes on to fail on its
// connecting intervals).
std::vector<vector>& febb_join_estimates()
{
    static std::vector<vector> seen;
    return seen;
}
bool febb_join_record_estimate(svec* first, svec* second, svec* third, int* status, const REL_su_est_s* estimates,
                               int)
{
    febb_join_estimates().push_back(estimates[0].relax_pvec);
    for (svec* s : {first, second, third}) s->pvec = estimates[0].relax_pvec;
    *status = 0;
    return true;
}

// With no halfedge in an end record, index -1 stands for that side's own
// face and is its only index (its pass never left the face): the estimate
// of such a pair is the midpoint of the vertex point and the other side's
// end, that of a pair on two reached faces the centroid. Nothing joins, and
// the boundaries keep what they had. (The faces round Q that the
// vertex-halfedge search finds are T and F: the passes start there.)
TEST_F(FebbRoundVertex, JoinEstimatesFromTheVertexWhenAnEndRecordHasNoHalfedge)
{
    BLE__set_relax_3_sf_seam(febb_join_record_estimate);
    // The partner's fbb starts off the edge between T and F, so that the
    // faces' common edge gives no meeting point.
    const vector B_off = B - along * 0.001;
    partner_fbb = BLE_create_boundary();
    line_interval_on(partner_fbb, BLE__he_face(H->other), B_off, B_off - along * 0.003);
    partner.fbb = partner_fbb;
    partner_start.pvec = B_off;
    const vector centroid = (Q + A + B_off) * 0.3333333333333333;
    const struct {
        const char* name;
        HALFEDGE_s* end_he;
        HALFEDGE_s* start_he;
        std::vector<vector> estimates;
    } cases[] = {
        {"both records with halfedges: pair (0, 0)", after_H, before_partner, {centroid}},
        {"none in the partner's start: pair (0, -1) alone", after_H, nullptr, {(A + Q) * 0.5}},
        {"none in the segment's end: pair (-1, 0) alone", nullptr, before_partner, {(B_off + Q) * 0.5}},
        {"none in either: pair (-1, -1) alone", nullptr, nullptr, {(B_off + Q) * 0.5}},
    };
    report_capture quiet;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        febb_join_estimates().clear();
        seg_end.he = c.end_he;
        partner_start.he = c.start_he;
        const auto [febb, backward, spare, culprit, joined, stop] = join(fbb, after_H->other, H->other, true);
        ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
        EXPECT_FALSE(joined);
        EXPECT_EQ(febb->first, nullptr);
        EXPECT_EQ(backward->first, nullptr);
        const std::vector<vector>& seen = febb_join_estimates();
        ASSERT_EQ(seen.size(), c.estimates.size());
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_TRUE(BLE__coincide(seen[k], c.estimates[k], 1e-12)) << "estimate " << k;
        EXPECT_TRUE(BLE__coincide(fbb->last->end.pvec, A, 0.0));
        EXPECT_TRUE(BLE__coincide(partner_fbb->first->start.pvec, B_off, 0.0));
    }
}

// Passes stopped on T and on F, faces that share the edge from Q: the
// partner fbb's start lies on that edge's curve and is the meeting point;
// one interval over T closes the gap from A.
TEST_F(FebbRoundVertex, JoinOnAdjacentFacesMeetsOnTheirCommonEdge)
{
    seg_end.he = after_H;
    partner_start.he = before_partner;
    const auto [febb, backward, spare, culprit, joined, stop] = join(fbb, after_H->other, H->other, false);
    ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
    ASSERT_TRUE(joined);
    ASSERT_EQ(length_of(febb), 1);
    EXPECT_EQ(febb->first->type, BLE_many_face_ext);
    EXPECT_EQ(febb->first->face, T);
    expect_chain_on_blend_and_T(febb, A, B);
    EXPECT_EQ(backward->first, nullptr);
}

// At a convex cube corner the forward pass needs one step: from A on the
// own face's edge over T to B; one in-face interval, no marker.
TEST_F(FebbRoundVertex, HalfedgeByHalfedgeOverOneFace)
{
    seg_end.he = after_H;
    partner_start.he = before_partner;
    BLE_boundary* febb = BLE_create_boundary();
    BLE_boundary* spare = BLE_create_boundary();
    node* culprit = nullptr;
    int result = 0;
    const std::string stop = stopped_at(
        [&] { result = BLE_climb_febb(febb, spare, &culprit, H, &seg, fbb, partner_fbb); });
    ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
    ASSERT_EQ(result, BLE_febb_ok) << "culprit " << culprit;
    EXPECT_EQ(length_of(febb), 1);
    EXPECT_EQ(febb->first->type, BLE_in_face);
    EXPECT_EQ(febb->first->face, T);
    expect_chain_on_blend_and_T(febb, A, B);
    for (const BLE_interval* i = febb->first; i != nullptr; i = i->next) EXPECT_NE(i->type, BLE_many_face_ext);
}

// With no halfedge in the partner's start record the forward pass ends at
// the blended halfedge's partner, and the edge between T and F is searched
// on the way: a sphere of 1 mm round Q, taken as the blend, meets it at B.
// The last step runs on over F to the partner fbb's start, a little way
// round the sphere's circle. Once the pass has found a meeting point of its
// own the partner start's tolerance no longer counts: however large, the
// last step is an arc on F, not a point.
TEST_F(FebbRoundVertex, HalfedgeByHalfedgeAfterAMeetingDropsTheFarTolerance)
{
    seg.blend = reinterpret_cast<node*>(GDS_create_sphere(Q, r, '-', DS_temporary, along, A - Q));
    seg_end.he = after_H;
    partner_start.he = nullptr;
    const vector in_F = (B - Q) * (1.0 / r);
    const double angle = 0.3;
    const vector B_round = Q + (in_F * std::cos(angle) - along * std::sin(angle)) * r;
    partner_fbb = BLE_create_boundary();
    line_interval_on(partner_fbb, BLE__he_face(H->other), B_round, B_round - along * 0.003);
    partner.fbb = partner_fbb;
    partner_start.pvec = B_round;
    auto off_sphere = [&](vector X) { return std::fabs(std::sqrt(dot(X - Q, X - Q)) - r); };
    const double chord = std::sqrt(dot(B_round - B, B_round - B));
    const struct {
        const char* name;
        double tol;
    } cases[] = {{"the partner's start without tolerance", NULL_DOUBLE},
                 {"a tolerance beyond the last step's chord", 3 * chord}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        partner_start.tol = c.tol;
        BLE_boundary* febb = BLE_create_boundary();
        BLE_boundary* spare = BLE_create_boundary();
        node* culprit = nullptr;
        int result = 0;
        const std::string stop = stopped_at(
            [&] { result = BLE__febb_by_halfedges(febb, spare, &culprit, H, &seg, fbb, partner_fbb); });
        ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
        ASSERT_EQ(result, BLE_febb_ok) << "culprit " << culprit;
        ASSERT_EQ(length_of(febb), 2);
        const BLE_interval* on_T = febb->first;
        const BLE_interval* on_F = febb->last;
        EXPECT_EQ(on_T->type, BLE_in_face);
        EXPECT_EQ(on_T->face, T);
        EXPECT_EQ(on_F->type, BLE_in_face) << "an arc, not a point swallowed by the far tolerance";
        EXPECT_EQ(on_F->face, BLE__he_face(H->other));
        ASSERT_NE(on_F->start.curve, nullptr);
        const double t = 10 * RES_linear();
        EXPECT_TRUE(BLE__coincide(on_T->start.pvec, A, t));
        EXPECT_TRUE(BLE__coincide(on_T->end.pvec, B, t)) << "the meeting on the edge between T and F";
        EXPECT_TRUE(BLE__coincide(on_F->start.pvec, B, t));
        EXPECT_TRUE(BLE__coincide(on_F->end.pvec, B_round, t));
        for (const BLE_interval* i : {on_T, on_F})
            for (const cvec* e : {&i->start, &i->end}) EXPECT_LE(off_sphere(e->pvec), t);
    }
}

// An end record without halfedge starts the forward pass at the blended
// halfedge's partner; a partner start record without halfedge makes that
// the last halfedge too: neither pass can go round, and nothing is built.
TEST_F(FebbRoundVertex, HalfedgeByHalfedgeWithNoWayRoundFails)
{
    seg.blend = nullptr;  // no join either
    BLE_boundary* febb = BLE_create_boundary();
    BLE_boundary* spare = BLE_create_boundary();
    node* culprit = nullptr;
    EXPECT_EQ(BLE__febb_by_halfedges(febb, spare, &culprit, H, &seg, fbb, partner_fbb), BLE_febb_failure);
    EXPECT_EQ(febb->first, nullptr);
    EXPECT_EQ(culprit, nullptr);
}

// The halfedge where one blend ends and the next begins, by the faces of
// the two end halfedges round Q.
TEST_F(FebbRoundVertex, SharedEndHalfedgeByTheFacesRoundTheVertex)
{
    BLE_segment first{}, second{};
    BLE_seg_end first_end{nullptr, Q, NULL_DOUBLE}, second_start{nullptr, Q, NULL_DOUBLE};
    first.end = &first_end;
    second.start = &second_start;
    second.face_he = before_partner->other;
    const struct {
        const char* name;
        HALFEDGE_s* a_end;
        HALFEDGE_s* b_start;
        HALFEDGE_s* expected;
    } cases[] = {
        {"no end halfedge (and no normal fbb)", nullptr, before_partner->other, nullptr},
        {"no start halfedge", after_H, nullptr, nullptr},
        {"the start halfedge lies on the face across the end halfedge", after_H, before_partner->other,
         before_partner->other},
        {"the end halfedge's partner lies on the face across the start", after_H, before_partner, after_H->other},
        {"neither lies across the other", after_H, H, nullptr},
    };
    for (const auto& c : cases) {
        first_end.he = c.a_end;
        second_start.he = c.b_start;
        EXPECT_EQ(shared_end_halfedge(&first, &second), c.expected) << c.name;
    }
}

// A neighbour's febb interval on the blend is taken reversed, from its end
// to its start: a copy of its curve with the sense flipped, or, for an
// approximated interval, its second curve with its own as the second.
TEST_F(FebbRoundVertex, CopyReversedBlendInterval)
{
    BLE_boundary* from = BLE_create_boundary();
    const vector S = Q + along * 0.001, E = Q + along * 0.002;
    line_interval_on(from, nullptr, S, E, BLE_in_face);  // not on a blend: skipped
    BLE_interval* blend_interval = line_interval_on(from, nullptr, S, E, BLE_in_blend);
    blend_interval->tolerance = 1e-7;
    {
        SCOPED_TRACE("an interval ending at the point");
        BLE_boundary* febb = BLE_create_boundary();
        vector start{};
        ASSERT_EQ(copy_reversed_blend_interval(febb, &start, from, H, E, NULL_DOUBLE), BLE_febb_ok);
        ASSERT_EQ(length_of(febb), 1);
        const BLE_interval* copy = febb->first;
        EXPECT_EQ(copy->type, BLE_in_blend);
        EXPECT_EQ(copy->tolerance, 1e-7);
        EXPECT_TRUE(BLE__coincide(start, S, 0.0));
        EXPECT_TRUE(BLE__coincide(copy->start.pvec, E, 1e-12));
        EXPECT_TRUE(BLE__coincide(copy->end.pvec, S, 1e-12));
        ASSERT_NE(copy->start.curve, nullptr);
        EXPECT_NE(copy->start.curve, blend_interval->start.curve) << "a copy, not the neighbour's curve";
        EXPECT_NE(sense_of(copy->start.curve), sense_of(blend_interval->start.curve))
            << "the copy runs against the neighbour's curve";
        for (const cvec* e : {&copy->start, &copy->end}) {
            cvec at{};
            QCU_cvec_at_parm(&at, nullptr, 0, e->t, e->curve);
            EXPECT_TRUE(BLE__coincide(at.pvec, e->pvec, 1e-12));
        }
        EXPECT_EQ(blend_interval->start.curve, from->last->start.curve) << "the neighbour's febb is left alone";
    }
    {
        // An approximated interval: its second curve runs from its end to
        // its start, on the other blend, and the copy runs along it.
        SCOPED_TRACE("an interval with a second curve");
        BLE_boundary* paired_from = BLE_create_boundary();
        BLE_interval* paired = line_interval_on(paired_from, nullptr, S, E, BLE_in_blend);
        paired->tolerance = 1e-6;
        node* second = line_from(E, S);
        paired->xcurve_start = QCU_new_cvec(second, E, 0.0);
        paired->xcurve_end = QCU_new_cvec(second, S, BLE__snapped_length(S - E));
        const char own_sense = sense_of(paired->start.curve), second_sense = sense_of(second);
        BLE_boundary* febb = BLE_create_boundary();
        vector start{};
        ASSERT_EQ(copy_reversed_blend_interval(febb, &start, paired_from, H, E, NULL_DOUBLE), BLE_febb_ok);
        ASSERT_EQ(length_of(febb), 1);
        const BLE_interval* copy = febb->first;
        EXPECT_EQ(copy->type, BLE_in_blend);
        EXPECT_EQ(copy->tolerance, 1e-6);
        EXPECT_TRUE(BLE__coincide(start, S, 0.0));
        EXPECT_EQ(copy->start.curve, second) << "the copy runs on the second curve";
        EXPECT_EQ(copy->start.t, 0.0);
        EXPECT_EQ(copy->end.t, paired->xcurve_end->t);
        EXPECT_TRUE(BLE__coincide(copy->start.pvec, E, 1e-12));
        EXPECT_TRUE(BLE__coincide(copy->end.pvec, S, 1e-12));
        ASSERT_NE(copy->xcurve_start, nullptr);
        ASSERT_NE(copy->xcurve_end, nullptr);
        EXPECT_NE(copy->xcurve_start, paired->xcurve_start) << "records of its own";
        EXPECT_NE(copy->xcurve_end, paired->xcurve_end) << "records of its own";
        EXPECT_EQ(copy->xcurve_start->curve, paired->start.curve) << "its second curve is the neighbour's own";
        EXPECT_TRUE(BLE__coincide(copy->xcurve_start->pvec, S, 0.0));
        EXPECT_TRUE(BLE__coincide(copy->xcurve_end->pvec, E, 0.0));
        EXPECT_EQ(copy->xcurve_start->t, paired->start.t);
        EXPECT_EQ(copy->xcurve_end->t, paired->end.t);
        EXPECT_EQ(sense_of(paired->start.curve), own_sense) << "no curve is flipped";
        EXPECT_EQ(sense_of(second), second_sense) << "no curve is flipped";
    }
    {
        SCOPED_TRACE("no interval ends near the point");
        BLE_boundary* febb = BLE_create_boundary();
        vector start = Q;
        EXPECT_EQ(copy_reversed_blend_interval(febb, &start, from, H, S, NULL_DOUBLE), BLE_febb_failure);
        EXPECT_EQ(febb->first, nullptr);
        EXPECT_TRUE(BLE__coincide(start, Q, 0.0));
    }
    // A range point of no tolerance (0), computed as the interval's end was,
    // agrees with it only to rounding: it is found as with no tolerance
    // given, within half RES_linear, and no farther.
    BLE_boundary* exact = BLE_create_boundary();
    line_interval_on(exact, nullptr, S, E, BLE_in_blend);
    const struct {
        const char* name;
        double apart;  // m, across the interval
        int result;
    } cases[] = {
        {"a rounding apart", 1e-17, BLE_febb_ok},
        {"within half RES_linear", 0.4 * RES_linear(), BLE_febb_ok},
        {"beyond it", 0.6 * RES_linear(), BLE_febb_failure},
    };
    const vector across = Q - centre;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_boundary* febb = BLE_create_boundary();
        vector start{};
        const vector R = E + across * (c.apart / std::sqrt(dot(across, across)));
        EXPECT_EQ(copy_reversed_blend_interval(febb, &start, exact, H, R, 0.0), c.result);
        EXPECT_EQ(febb->first != nullptr, c.result == BLE_febb_ok);
    }
}

// The first piece when the meeting lies at the end of the segment's fbb
// (range state 2): a range point on the fbb's last interval moves its end
// there; off it, with the same convexity, the point must lie within P's
// tolerance. Every way through, the end record takes the range point.
TEST_F(FebbRoundVertex, FirstPieceAlongTheFbbEnd)
{
    seg.eph = BLE_get_he_data(H);
    const double tol_P = 1e-5;
    const vector off = centre - A;  // across the fbb's line, towards the axis
    const vector unit_off = off * (1.0 / std::sqrt(dot(off, off)));
    const struct {
        const char* name;
        vector R;
        bool same_convexity;
        int result;
        bool end_moved;
    } cases[] = {
        {"on the last interval", A - along * 0.001, false, BLE_febb_ok, true},
        {"off it, same convexity, within P's tolerance", A + unit_off * 0.5e-5, true, BLE_febb_ok, false},
        {"off it, same convexity, beyond P's tolerance", A + unit_off * 2e-5, true, BLE_febb_failure, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_boundary* own = BLE_create_boundary();
        BLE_interval* last = line_interval_on(own, BLE__he_face(H), A - along * 0.004, A);
        IFA_i crossing{};  // the face intersection interval the fbb's end came from
        last->imp = &crossing;
        seg.fbb = own;
        seg_end = BLE_seg_end{nullptr, A, tol_P};
        BLE_boundary* febb = BLE_create_boundary();
        node* culprit = nullptr;
        EXPECT_EQ(febb_to_range_start(febb, &culprit, &seg, nullptr, nullptr, A, c.R, tol_P, 2e-6, c.same_convexity,
                                      true),
                  c.result);
        EXPECT_EQ(febb->first, nullptr) << "nothing built on the face";
        EXPECT_TRUE(BLE__coincide(last->end.pvec, c.end_moved ? c.R : A, 1e-12));
        EXPECT_EQ(last->imp, c.end_moved ? nullptr : &crossing)
            << "an end moved off its face intersection interval's end drops that interval";
        if (c.result == BLE_febb_ok) {
            EXPECT_TRUE(BLE__coincide(seg_end.pvec, c.R, 0.0)) << "the end record takes the range point";
            EXPECT_EQ(seg_end.tol, 2e-6);
        } else {
            EXPECT_TRUE(BLE__coincide(seg_end.pvec, A, 0.0));
        }
    }
}

// The last piece when the meeting lies at the start of the partner's fbb
// and off its curve: the interval is built on the partner's face, where
// the partner's bound surface meets it (the segment's bound, parallel to
// that face here, meets it nowhere).
TEST_F(FebbRoundVertex, LastPieceOnThePartnersFaceFollowsThePartnersBound)
{
    seg.eph = BLE_get_he_data(H);
    const auto unit = [](vector v) { return v * (1.0 / std::sqrt(dot(v, v))); };
    const vector in_G = unit(A - Q), in_F = unit(B - Q);
    seg.bound = reinterpret_cast<node*>(GDS_create_plane(A, in_G, DS_temporary, along));
    partner.bound = reinterpret_cast<node*>(GDS_create_plane(B, in_F, DS_temporary, along));
    const vector R = B + along * 0.001;  // beyond the partner fbb's start, on its line
    BLE_boundary* febb = BLE_create_boundary();
    node* culprit = nullptr;
    ASSERT_EQ(febb_from_range_end(febb, &culprit, &seg, nullptr, nullptr, R, B, 2e-6, NULL_DOUBLE, false, true),
              BLE_febb_ok);
    ASSERT_NE(febb->first, nullptr);
    EXPECT_EQ(febb->first, febb->last) << "one interval on the partner's face";
    EXPECT_EQ(febb->first->face, BLE__he_face(H->other));
    const auto off_line = [&](vector X) {
        const vector d = X - B;
        const vector across = d - along * dot(d, along);
        return std::sqrt(dot(across, across));
    };
    for (const cvec* e : {&febb->first->start, &febb->first->end}) EXPECT_LE(off_line(e->pvec), 1e-9);
    EXPECT_TRUE(BLE__coincide(febb->first->start.pvec, R, 1e-9));
    EXPECT_TRUE(BLE__coincide(febb->first->end.pvec, B, 1e-9));
    EXPECT_TRUE(BLE__coincide(partner_start.pvec, R, 0.0)) << "the partner's start record takes the range point";
}

class FebbOverNeighbour : public FebbRoundVertex {
protected:
    // Blends of 1 mm on the edges of the halfedges, each segment with a
    // one-interval fbb along its halfedge; end and start records without
    // halfedge.
    void blend_edges(std::initializer_list<HALFEDGE_s*> hes)
    {
        for (HALFEDGE_s* he : hes) write_exact_rolling_ball(he->edge);
        for (HALFEDGE_s* he : hes) {
            BLE_parameters p{};
            BLE_he_blend_parameters(&p, he);
            BLE_he_data* rec = BLE__he_record(he);
            ASSERT_NE(rec, nullptr);
            for (BLE_he_data* x : {rec, rec->other}) {
                for (BLE_segment* s = x->first; s != nullptr; s = s->next) {
                    s->fbb = BLE_create_boundary();
                    line_interval_on(s->fbb, BLE__he_face(x->he), x->he->other->vertex->point->pvec,
                                  x->he->vertex->point->pvec);
                    ASSERT_NE(s->start, nullptr);
                    ASSERT_NE(s->end, nullptr);
                    s->start->he = s->end->he = nullptr;
                    s->start->pvec = x->he->other->vertex->point->pvec;
                    s->end->pvec = x->he->vertex->point->pvec;
                    s->start->tol = s->end->tol = NULL_DOUBLE;
                }
            }
        }
    }
};

// Where the two blends' ends meet in one point at the vertex (range state
// 1), no first or last piece is built: the febb is the neighbour's own febb
// interval, reversed, from the meeting point. Types 4 and 12 take the range
// at the neighbour partner's start, types 3 and 15 at the neighbour's end.
TEST_F(FebbOverNeighbour, EndsMeetingAtTheVertexReuseTheNeighboursFebb)
{
    ASSERT_NO_FATAL_FAILURE(blend_edges({H, after_H}));
    BLE_he_data* rec = BLE__he_record(H);
    BLE_he_data* nrec = BLE_he_data_forward(rec)->other;
    ASSERT_TRUE(BLE_he_is_blended(nrec->he));
    BLE_segment* own = rec->last;
    BLE_segment* nbr = nrec->last;
    const vector far = Q + along * 0.003;
    for (int type : {4, 12, 3, 15}) {
        SCOPED_TRACE(type);
        const bool first_piece = type == 4 || type == 12;
        // The range: both ends at Q (no halfedges, equal points).
        // The middle piece starts at Q for types 4 and 12 and at the
        // neighbour partner's fbb start for 3 and 15: the neighbour's febb
        // ends there.
        const vector middle_start = first_piece ? Q : nbr->other->fbb->first->start.pvec;
        nbr->febb = BLE_create_boundary();
        line_interval_on(nbr->febb, nullptr, far, middle_start, BLE_in_blend);
        BLE_interval* own_last = own->fbb->last;
        const vector own_end = own_last->end.pvec;
        BLE_boundary* febb = BLE_create_boundary();
        node* culprit = nullptr;
        int result = 0;
        const std::string stop =
            stopped_at([&] { result = BLE_multi_febb(febb, &culprit, H, own, type); });
        ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
        ASSERT_EQ(result, BLE_febb_ok);
        ASSERT_EQ(length_of(febb), 1) << "the middle piece only";
        EXPECT_EQ(febb->first->type, BLE_in_blend);
        EXPECT_TRUE(BLE__coincide(febb->first->start.pvec, middle_start, 1e-12));
        EXPECT_TRUE(BLE__coincide(febb->first->end.pvec, far, 1e-12));
        EXPECT_EQ(own->fbb->last, own_last);
        EXPECT_TRUE(BLE__coincide(own_last->end.pvec, own_end, 0.0)) << "no first piece moved the fbb end";
        nbr->febb = nullptr;
    }
}

// Without end halfedges on either blend the range is where the two end
// records' points meet: their midpoint, within the larger tolerance.
TEST_F(FebbOverNeighbour, RangeOfEndsWithoutHalfedges)
{
    ASSERT_NO_FATAL_FAILURE(blend_edges({H, after_H}));
    BLE_he_data* rec = BLE__he_record(H);
    BLE_he_data* second = BLE_he_data_forward(rec);
    ASSERT_EQ(second->he, after_H);
    const struct {
        const char* name;
        double offset;
        double tol;
        int result;
        int state;
    } cases[] = {
        {"the same point", 0.0, NULL_DOUBLE, 1, 1},
        {"apart within the tolerance", 1e-6, 2e-6, 1, 1},
        {"apart beyond the tolerance", 1e-5, 2e-6, BLE_febb_failure, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rec->last->end->pvec = Q + along * c.offset;
        rec->last->end->tol = c.tol;
        int state = 0;
        vector point{};
        double tol = 0.0;
        EXPECT_EQ(vertex_range(&state, &point, &tol, H->edge, nullptr, second, rec, false), c.result);
        EXPECT_EQ(state, c.state);
        if (c.result == 1) {
            EXPECT_TRUE(BLE__coincide(point, Q + along * (c.offset / 2), 1e-15));
            EXPECT_EQ(tol, c.tol == NULL_DOUBLE ? 0.0 : c.tol);
        }
    }
}

// Ends of the two blends apart at the vertex with no halfedge to settle
// them on: the range fails, reported for the blended halfedge.
TEST_F(FebbOverNeighbour, FailingFirstRangeIsReported)
{
    HALFEDGE_s* two_round = BLE_he_across_next_twice(H);
    ASSERT_NE(two_round, nullptr);
    ASSERT_NO_FATAL_FAILURE(blend_edges({H, two_round}));
    BLE_he_data* rec = BLE__he_record(H);
    BLE_he_data* nrec = BLE__he_record(two_round);
    ASSERT_NE(nrec, nullptr);
    nrec->last->blend = cylinder;  // made already: the neighbour's records stay as they are
    rec->last->end->pvec = Q + along * 0.001;  // away from the neighbour's start at Q
    BLE_boundary* febb = BLE_create_boundary();
    node* culprit = nullptr;
    report_capture capture;
    int result = 0;
    const std::string stop = stopped_at([&] { result = BLE__multi_2_from_4_febb(febb, &culprit, H, rec->last); });
    ASSERT_FALSE(!stop.empty()) << "the call failed in " << stop;
    EXPECT_EQ(result, BLE_febb_failure);
    EXPECT_EQ(febb->first, nullptr);
    bool reported = false;
    for (const captured_report& c : capture.all())
        reported |= c.format == "febb at end of $ = node fails" && c.routine == "BLE__multi_2_from_4_febb" &&
                    c.file == "BLE_FEBB_MULTI";
    std::string all;
    for (const captured_report& c : capture.all()) all += c.routine + ": " + c.format + "\n";
    EXPECT_TRUE(reported) << all;
}

}  // namespace
