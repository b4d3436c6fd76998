// The neighbouring interval of an fbb interval, the loop walk over blend
// records and the face intersection of a segment's fbb, on the imported 10 mm cube with hand-built segments and fbbs on
// the edge {x = 10 mm, y = 10 mm} and its neighbour round the loop.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class FbbFace : public BlendCubeEdge {
protected:
    void SetUp() override
    {
        BlendCubeEdge::SetUp();
        if (HasFatalFailure()) return;
        after = BLE_next_he(H);
        before = BLE_previous_he(H);
        ASSERT_NE(after, nullptr);
        ASSERT_NE(before, nullptr);
        ASSERT_NE(after, H);
    }

    // A boundary of n fresh intervals, owned by the segment when given.
    static BLE_boundary* boundary_of(int n, BLE_segment* seg = nullptr)
    {
        BLE_boundary* b = BLE_create_boundary();
        b->segment = seg;
        for (int i = 0; i < n; ++i) append_interval(b, BLE_create_interval());
        return b;
    }

    static BLE_segment* segment_with_fbb(int n)
    {
        BLE_segment* s = BLE_create_segment(BLE_convex, nullptr, nullptr);
        s->fbb = boundary_of(n, s);
        return s;
    }

    HALFEDGE_s* after = nullptr;
    HALFEDGE_s* before = nullptr;
};

TEST_F(FbbFace, NeighbourIntervalPrefersListThenSegmentNeighbours)
{
    BLE_segment* seg = segment_with_fbb(3);
    BLE_interval* a = seg->fbb->first;
    BLE_interval* b = a->next;
    BLE_interval* c = seg->fbb->last;
    // Inside the list: the list neighbours.
    EXPECT_EQ(neighbour_interval(H, seg, b, false), a);
    EXPECT_EQ(neighbour_interval(H, seg, b, true), c);

    // At the list's ends with no segment neighbours and unblended halfedges
    // round the loop: none.
    EXPECT_EQ(neighbour_interval(H, seg, a, false), nullptr);
    EXPECT_EQ(neighbour_interval(H, seg, c, true), nullptr);

    // At the list's ends with segment neighbours: their last and first.
    BLE_segment* prev = segment_with_fbb(2);
    BLE_segment* next = segment_with_fbb(2);
    seg->previous = prev;
    seg->next = next;
    EXPECT_EQ(neighbour_interval(H, seg, a, false), prev->fbb->last);
    EXPECT_EQ(neighbour_interval(H, seg, c, true), next->fbb->first);

    // A segment neighbour without fbb, or with an empty one, gives none and
    // does not fall through to the halfedges.
    next->fbb = nullptr;
    prev->fbb = BLE_create_boundary();
    EXPECT_EQ(neighbour_interval(H, seg, c, true), nullptr);
    EXPECT_EQ(neighbour_interval(H, seg, a, false), nullptr);

    EXPECT_EQ(neighbour_interval(H, seg, nullptr, true), nullptr);
    EXPECT_EQ(neighbour_interval(nullptr, nullptr, c, false), b);
    EXPECT_EQ(neighbour_interval(nullptr, seg, a, false), nullptr);
}

TEST_F(FbbFace, NeighbourIntervalCrossesToABlendedHalfedge)
{
    // The halfedge after H carries a blend whose first segment has an fbb;
    // the one before carries none.
    write_exact_rolling_ball(after->edge);
    BLE_parameters parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&parameters, after), BLE_fp_ok);
    ASSERT_TRUE(BLE_he_is_blended(after));
    BLE_he_data* rec = record_of(after);
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(rec->first, nullptr);
    rec->first->fbb = boundary_of(2, rec->first);
    rec->last->fbb = rec->first == rec->last ? rec->first->fbb : boundary_of(2, rec->last);

    BLE_segment* seg = segment_with_fbb(1);
    BLE_interval* only = seg->fbb->first;
    EXPECT_EQ(neighbour_interval(H, seg, only, true), rec->first->fbb->first);
    EXPECT_EQ(neighbour_interval(H, seg, only, false), nullptr);

    // Seen from the blended halfedge, H before it is not blended: none; its
    // own end intervals lead back only through the list.
    BLE_interval* first_there = rec->first->fbb->first;
    EXPECT_EQ(neighbour_interval(after, rec->first, first_there, false), nullptr);
    EXPECT_EQ(neighbour_interval(after, rec->first, first_there, true), first_there->next);

    // A blended neighbour whose segment has no fbb: none.
    rec->first->fbb = nullptr;
    EXPECT_EQ(neighbour_interval(H, seg, only, true), nullptr);
}

TEST_F(FbbFace, SegmentRecordOnItsFaceChain)
{
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = H;
    struct probe {
        const char* name;
        HALFEDGE_s* record_he;
        bool expected;
    };
    const probe probes[] = {
        {"own halfedge", H, true},
        {"next in the loop", after, true},
        {"previous in the loop", before, true},
        {"partner halfedge on the other face", H->other, false},
        {"next round the partner's loop", BLE_next_he(H->other), false},
    };
    for (const probe& p : probes) {
        SCOPED_TRACE(p.name);
        seg->eph = BLE_get_he_data(p.record_he);
        ASSERT_NE(seg->eph, nullptr);
        EXPECT_EQ(BLE__seg_eph_on_face_chain(seg), p.expected);
    }
    seg->eph = nullptr;
    EXPECT_FALSE(BLE__seg_eph_on_face_chain(seg));
    seg->eph = BLE_get_he_data(H);
    seg->face_he = nullptr;
    EXPECT_FALSE(BLE__seg_eph_on_face_chain(seg));
    EXPECT_FALSE(BLE__seg_eph_on_face_chain(nullptr));
}

}  // namespace

namespace {

vector normalise(vector v) { return (1.0 / std::sqrt(dot(v, v))) * v; }

// The face intersection of the fbb of the blend on the cube edge
// {x = 10 mm, y = 10 mm}, its boundary laid by hand as line pieces: on the
// face, off it, across its boundary; every failing call leaves the segment
// pair as it was, its fbb intervals included.
class IfaFbb : public FbbFace {
protected:
    void SetUp() override
    {
        FbbFace::SetUp();
        if (HasFatalFailure()) return;
        write_exact_rolling_ball(E1);
        ASSERT_NO_FATAL_FAILURE(first_segment_of(&seg, H));
        face = BLE_seg_face(seg);
        ASSERT_NE(face, nullptr);
        // The face's centre from its loop's vertices, its outward normal
        // from the cube's centre.
        vector sum{0, 0, 0};
        int n = 0;
        HALFEDGE_s* h = face->loop->halfedge;
        do {
            sum = sum + h->vertex->point->pvec;
            ++n;
            h = h->forward;
        } while (h != face->loop->halfedge && n < 10);
        centre = (1.0 / n) * sum;
        const vector out = centre - vector{0.005, 0.005, 0.005};
        normal = (1.0 / std::sqrt(dot(out, out))) * out;
        // The middle of the blended edge.
        edge_mid = 0.5 * (H->vertex->point->pvec + H->other->vertex->point->pvec);
        u = normalise(edge_mid - centre);
        v = cross(normal, u);
        classify_ends_and_start_fbb(H, seg);
    }

    BLE_interval* add(vector a, vector b, int type = BLE_in_face)
    {
        return append_line_interval(seg->fbb, face, a, b, type, false);
    }

    // What one run of the face intersection gave: its status, the culprit,
    // the changed flag, and the routine of the not-available failure that
    // stopped it ("" when it ran through).
    struct outcome {
        int result = 0;
        node* error = nullptr;
        bool changed = false;
        std::string stop;
    };

    // Runs the face intersection with the changed flag set beforehand.
    outcome run(bool changed_before)
    {
        outcome o;
        o.changed = changed_before;
        o.stop = ERR_protect(
            [&] {
                o.result = BLE__ifa_fbb(&o.error, &o.changed, H, seg, seg->fbb);
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) ADD_FAILURE() << "unexpected failure in " << r.routine;
                return std::string(r.routine);
            });
        return o;
    }

    // Runs the intersection expecting the failure `expected` with
    // everything put back as it was (the changed flag set beforehand).
    outcome run_expecting_failure(int expected)
    {
        const put_back_state before = put_back_state::of(seg);
        const outcome o = run(true);
        if (!o.stop.empty()) return o;
        EXPECT_EQ(o.result, expected);
        put_back_state::of(seg).expect_same(before);
        EXPECT_EQ(record_of(H)->first, seg);
        EXPECT_EQ(record_of(H)->last, seg);
        return o;
    }

    BLE_segment* seg = nullptr;
    FACE_s* face = nullptr;
    vector centre{};
    vector normal{};
    vector edge_mid{};
    vector u{};  // in the face towards the blended edge
    vector v{};  // in the face along the blended edge
};

TEST_F(IfaFbb, ABoundaryInsideItsFaceGetsItsIntervalAndStaysWhole)
{
    const vector along = 0.002 * u;
    BLE_interval* iv = add(centre - along, centre + along);
    outcome o = run(true);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    EXPECT_EQ(o.result, BLE_fbb_ok);
    EXPECT_FALSE(o.changed);
    ASSERT_EQ(seg->fbb->first, iv);
    EXPECT_EQ(seg->fbb->last, iv);
    ASSERT_NE(iv->imp, nullptr);
    EXPECT_EQ(iv->type, BLE_in_face);
    EXPECT_EQ(iv->owner, seg->fbb);

    // A second call treats nothing: the interval already has its IFA interval.
    IFA_i* before = iv->imp;
    EXPECT_EQ(BLE__ifa_fbb(&o.error, &o.changed, H, seg, seg->fbb), BLE_fbb_ok);
    EXPECT_EQ(iv->imp, before);
}

TEST_F(IfaFbb, APointIntervalIsClassifiedByPointInFace)
{
    BLE_interval* iv = add(centre, centre + vector{1e-9, 0, 0}, BLE_pnt_face);
    iv->end = iv->start;
    outcome o = run(false);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    EXPECT_EQ(o.result, BLE_fbb_ok);
    EXPECT_EQ(iv->imp, nullptr);
    EXPECT_EQ(iv->type, BLE_pnt_face);
}

TEST_F(IfaFbb, ABoundaryMissingItsFaceBetweenHalfedgesIsAnOverlapLoop)
{
    struct miss {
        const char* name;
        vector a, b;
    };
    const miss cases[] = {
        {"beyond the opposite edge", centre - 0.008 * u - 0.002 * v, centre - 0.008 * u + 0.002 * v},
        {"beyond a side edge", centre + 0.007 * v - 0.002 * u, centre + 0.007 * v + 0.002 * u},
    };
    for (const miss& c : cases) {
        SCOPED_TRACE(c.name);
        seg->fbb = BLE_create_boundary();
        seg->fbb->type = BLE_normal_bound;
        add(c.a, c.b);
        BLE_set_seg_end(seg, before, before->vertex->point->pvec, 1e-8, true);
        BLE_set_seg_end(seg, after, H->vertex->point->pvec, 1e-8, false);
        const outcome o = run_expecting_failure(BLE_fbb_ovlp_loop);
        ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
        EXPECT_FALSE(o.changed);
    }
}

TEST_F(IfaFbb, ABoundaryMissingItsFaceWithOpenEndsIsReseated)
{
    add(centre - 0.008 * u - 0.002 * v, centre - 0.008 * u + 0.002 * v);
    outcome o = run(false);
    EXPECT_NE(o.result, BLE_fbb_ok);
}

TEST_F(IfaFbb, ABoundaryLeavingItsFaceAtAPlainVertexFailsOnTheCrossedEdge)
{
    // From the face's centre out across the edge at the middle of the
    // edge opposite the blended one.
    const vector opposite = centre - (edge_mid - centre);
    add(centre, opposite + 0.3 * (opposite - centre));
    const outcome o = run_expecting_failure(BLE_fbb_x_edge);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    ASSERT_NE(o.error, nullptr);
    EXPECT_EQ(DS_node_type(o.error), EDGE_nt);
    EXPECT_NE(reinterpret_cast<EDGE_s*>(o.error), H->edge);
}

TEST_F(IfaFbb, AnAsymmetricChamferEnteringAcrossTheBlendedEdgeCannotBeMade)
{
    ATTRIBUTE_s* a = ASS_find_attrib(reinterpret_cast<node*>(E1), BLE_blend_attdef());
    ASSERT_NE(a, nullptr);
    const double reals[8] = {0.001, 0.002, 0.001, 0.002, 0, 0, 1, 1};
    const int integers[5] = {BLE_chamfer, 1, 1, 0, 0};
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, integers);
    BLE_parameters parameters{};
    ASSERT_EQ(BLE_he_blend_parameters(&parameters, H), BLE_fp_ok);
    ASSERT_EQ(parameters.type, BLE_chamfer);
    seg = record_of(H)->first;
    // Built by hand without blend-chain or climbed-edge lists, so the
    // intersector sees the crossing of the blended edge itself.
    seg->whole_edge_hes = seg->part_edge_hes = nullptr;
    seg->fbb = BLE_create_boundary();
    seg->fbb->type = BLE_normal_bound;
    add(edge_mid + 0.3 * (edge_mid - centre), centre);
    const outcome o = run_expecting_failure(BLE_fbb_cant_chamfer);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    EXPECT_EQ(o.error, reinterpret_cast<node*>(face));
}

TEST_F(IfaFbb, ARunOffTheFaceBetweenIntervalsBecomesOverflow)
{
    // Out across the side edge, along outside it, and back in.
    const vector p1 = centre + 0.007 * v;
    const vector p2 = centre + 0.007 * v + 0.003 * u;
    const vector back_in = centre + 0.003 * u;
    BLE_interval* a = add(centre, p1);
    BLE_interval* b = add(p1, p2);
    BLE_interval* c = add(p2, back_in);
    outcome o = run(true);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    ASSERT_EQ(o.result, BLE_fbb_ok);
    EXPECT_FALSE(o.changed);

    std::vector<BLE_interval*> ivs;
    for (BLE_interval* x = seg->fbb->first; x != nullptr && ivs.size() < 20; x = x->next) ivs.push_back(x);
    ASSERT_EQ(ivs.size(), 5u);
    const int types[5] = {BLE_in_face, BLE_in_overflow, BLE_in_overflow, BLE_in_overflow, BLE_in_face};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ivs[i]->type, types[i]);
        EXPECT_EQ(ivs[i]->imp != nullptr, types[i] == BLE_in_face);
        if (i > 0) {
            EXPECT_TRUE(BLE__coincide(ivs[i - 1]->end.pvec, ivs[i]->start.pvec, RES_linear()));
        }
    }
    EXPECT_EQ(ivs[0], a);
    EXPECT_EQ(ivs[2], b);
    EXPECT_EQ(ivs[3], c);
    // The boundary leaves and re-enters where the side edge is crossed.
    const double side = 0.005;
    EXPECT_NEAR(dot(ivs[0]->end.pvec - centre, v), side, 1e-9);
    EXPECT_NEAR(dot(ivs[4]->start.pvec - centre, v), side, 1e-9);
    EXPECT_TRUE(BLE__coincide(ivs[4]->end.pvec, back_in, 0.0));
}

TEST_F(IfaFbb, ANotchAtTheBlendsEndReplacesNoSegmentAndLeavesTheChangedFlagClear)
{
    // The boundary leaves the face across the edge after the blended one
    // (at H's end vertex) with an interval still to come, which runs off
    // the face to that edge's line beyond the corner. The end vertex taken
    // as type 14 settles the pending exit at the blend's end: the crossed
    // edge is convex like the blend, so rolling and cliffing are ruled out,
    // and the notch cuts the interval. No segment is replaced.
    ASSERT_EQ(record_of(H)->last, seg);
    seg->vxt = 14;
    const vector to_end = normalise(H->vertex->point->pvec - edge_mid);
    const vector p1 = centre + 0.007 * to_end;
    const vector p2 = centre + 0.005 * to_end + 0.007 * u;
    add(centre, p1);
    add(p1, p2);
    const outcome o = run(false);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    ASSERT_EQ(o.result, BLE_fbb_ok);
    EXPECT_FALSE(o.changed);
    EXPECT_EQ(record_of(H)->first, seg);
    EXPECT_EQ(seg->next, nullptr);
    ASSERT_NE(seg->fbb->first, nullptr);
    EXPECT_EQ(seg->fbb->first->type, BLE_in_face);
    EXPECT_NE(seg->fbb->first->imp, nullptr);
    EXPECT_EQ(seg->fbb->last->type, BLE_in_overflow);
}

TEST_F(IfaFbb, ABoundaryEnteringItsFaceAfterAMissAtAPlainVertexIsRestored)
{
    // Starts off the face beyond the side edge and comes in across it: the
    // first interval is marked overflow, the entry of the second is not at
    // the blend's start, so the walk fails and everything is put back.
    const vector p1 = centre + 0.008 * v;
    const vector p2 = centre + 0.007 * v + 0.001 * u;
    add(p1, p2);
    add(p2, centre + 0.001 * u);
    const outcome o = run_expecting_failure(BLE_fbb_x_edge);
    ASSERT_TRUE(o.stop.empty()) << "the call failed in " << o.stop;
    ASSERT_NE(o.error, nullptr);
    EXPECT_EQ(DS_node_type(o.error), EDGE_nt);
    EXPECT_FALSE(o.changed);
}

}  // namespace
