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

constexpr double face_cube_side = 0.01;

class FbbFace : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        E1 = edge_where(0, 1, face_cube_side);
        ASSERT_NE(E1, nullptr);
        H = E1->halfedge;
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
        for (int i = 0; i < n; ++i) {
            BLE_interval* iv = BLE_create_interval();
            iv->owner = b;
            iv->previous = b->last;
            if (b->last != nullptr) b->last->next = iv;
            else b->first = iv;
            b->last = iv;
        }
        return b;
    }

    static BLE_segment* segment_with_fbb(int n)
    {
        BLE_segment* s = BLE_create_segment(BLE_convex, nullptr, nullptr);
        s->fbb = boundary_of(n, s);
        return s;
    }

    EDGE_s* E1 = nullptr;
    HALFEDGE_s* H = nullptr;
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
        BLE_parameters parameters{};
        ASSERT_EQ(BLE_he_blend_parameters(&parameters, H), BLE_fp_ok);
        seg = record_of(H)->first;
        ASSERT_NE(seg, nullptr);
        ASSERT_NE(seg->other, nullptr);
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
        // The vertex types are classified (and kept on the segments) first,
        // so that snapshots taken before a call compare with those after.
        int type = 0;
        BLE__get_vx_type(&type, H, false);
        BLE__get_vx_type(&type, H->other, false);
        seg->fbb = BLE_create_boundary();
        seg->fbb->type = BLE_normal_bound;
        seg->fbb->segment = seg;
    }

    BLE_interval* add(vector a, vector b, int type = BLE_in_face)
    {
        const vector d = b - a;
        const double l = std::sqrt(dot(d, d));
        node* line = reinterpret_cast<node*>(GDS_create_line(a, (1.0 / l) * d, DS_temporary));
        BLE_interval* iv = BLE_create_interval();
        iv->face = face;
        iv->type = type;
        iv->start = cvec{line, a, 0.0};
        iv->end = cvec{line, b, l};
        iv->previous = seg->fbb->last;
        if (seg->fbb->last != nullptr) seg->fbb->last->next = iv;
        else seg->fbb->first = iv;
        seg->fbb->last = iv;
        return iv;
    }

    // The fields of one segment a failing call must leave as they were.
    struct seg_state {
        HALFEDGE_s* face_he;
        HALFEDGE_s* cliff;
        HALFEDGE_s* start_he;
        HALFEDGE_s* end_he;
        BLE_segment* previous;
        BLE_segment* next;
        BLE_segment* other;
        int vxt;
        int type;
        double tolerance;
        struct iv_state {
            int type;
            vector start, end;
            IFA_i* imp;
            FACE_s* face;
        };
        std::vector<iv_state> fbb;
        static seg_state of(const BLE_segment* s)
        {
            seg_state st{s->face_he, s->cliff, s->start->he, s->end->he, s->previous, s->next, s->other,
                         s->vxt,     s->type,  s->tolerance, {}};
            int n = 0;
            for (const BLE_interval* iv = s->fbb != nullptr ? s->fbb->first : nullptr; iv != nullptr && n < 100;
                 iv = iv->next, ++n)
                st.fbb.push_back({iv->type, iv->start.pvec, iv->end.pvec, iv->imp, iv->face});
            return st;
        }
        void expect_same(const seg_state& b) const
        {
            EXPECT_EQ(face_he, b.face_he);
            EXPECT_EQ(cliff, b.cliff);
            EXPECT_EQ(start_he, b.start_he);
            EXPECT_EQ(end_he, b.end_he);
            EXPECT_EQ(previous, b.previous);
            EXPECT_EQ(next, b.next);
            EXPECT_EQ(other, b.other);
            EXPECT_EQ(vxt, b.vxt);
            EXPECT_EQ(type, b.type);
            EXPECT_EQ(tolerance, b.tolerance);
            ASSERT_EQ(fbb.size(), b.fbb.size());
            for (size_t i = 0; i < fbb.size(); ++i) {
                EXPECT_EQ(fbb[i].type, b.fbb[i].type) << i;
                EXPECT_TRUE(BLE__coincide(fbb[i].start, b.fbb[i].start, 0.0)) << i;
                EXPECT_TRUE(BLE__coincide(fbb[i].end, b.fbb[i].end, 0.0)) << i;
                EXPECT_EQ(fbb[i].imp, b.fbb[i].imp) << i;
                EXPECT_EQ(fbb[i].face, b.fbb[i].face) << i;
            }
        }
    };

    // Runs the face intersection; the routine that stopped it when a
    // service not built yet was reached (empty otherwise).
    std::string run(int* result, node** error, bool* changed)
    {
        return ERR_protect(
            [&] {
                *result = BLE__ifa_fbb(error, changed, H, seg, seg->fbb);
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) ADD_FAILURE() << "unexpected failure in " << r.routine;
                return std::string(r.routine);
            });
    }

    // Checks that a failing call left both segments as they were.
    void expect_restored(const seg_state& s0, const seg_state& p0)
    {
        seg_state::of(seg).expect_same(s0);
        seg_state::of(seg->other).expect_same(p0);
        EXPECT_EQ(record_of(H)->first, seg);
        EXPECT_EQ(record_of(H)->last, seg);
    }

    // Runs the intersection expecting the failure `expected` with
    // everything put back as it was; the culprit in *error. The routine of
    // the service not built yet that stopped it, "" when it ran through.
    std::string run_expecting_failure(int expected, node** error, bool* changed)
    {
        const seg_state s0 = seg_state::of(seg);
        const seg_state p0 = seg_state::of(seg->other);
        int result = 0;
        *error = nullptr;
        *changed = true;
        const std::string stop = run(&result, error, changed);
        if (!stop.empty()) return stop;
        EXPECT_EQ(result, expected);
        expect_restored(s0, p0);
        return stop;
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
    int result = 0;
    node* error = nullptr;
    bool changed = true;
    const std::string stop = run(&result, &error, &changed);
    ASSERT_FALSE(!stop.empty()) << "reached a service that is not available: " << "needs " << stop;
    EXPECT_EQ(result, BLE_fbb_ok);
    EXPECT_FALSE(changed);
    ASSERT_EQ(seg->fbb->first, iv);
    EXPECT_EQ(seg->fbb->last, iv);
    ASSERT_NE(iv->imp, nullptr);
    EXPECT_EQ(iv->type, BLE_in_face);
    EXPECT_EQ(iv->owner, seg->fbb);

    // A second call treats nothing: the interval already has its IFA interval.
    IFA_i* before = iv->imp;
    EXPECT_EQ(BLE__ifa_fbb(&error, &changed, H, seg, seg->fbb), BLE_fbb_ok);
    EXPECT_EQ(iv->imp, before);
}

TEST_F(IfaFbb, APointIntervalIsClassifiedByPointInFace)
{
    BLE_interval* iv = add(centre, centre + vector{1e-9, 0, 0}, BLE_pnt_face);
    iv->end = iv->start;
    int result = 0;
    node* error = nullptr;
    bool changed = false;
    const std::string stop = run(&result, &error, &changed);
    ASSERT_FALSE(!stop.empty()) << "reached a service that is not available: " << "needs " << stop;
    EXPECT_EQ(result, BLE_fbb_ok);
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
        node* error = nullptr;
        bool changed = true;
        const std::string stop = run_expecting_failure(BLE_fbb_ovlp_loop, &error, &changed);
        ASSERT_TRUE(stop.empty()) << "reached a service that is not available: needs " << stop;
        EXPECT_FALSE(changed);
    }
}

TEST_F(IfaFbb, ABoundaryMissingItsFaceWithOpenEndsIsReseated)
{
    add(centre - 0.008 * u - 0.002 * v, centre - 0.008 * u + 0.002 * v);
    int result = 0;
    node* error = nullptr;
    bool changed = false;
    const std::string stop = run(&result, &error, &changed);
    if (!stop.empty()) {
        EXPECT_EQ(stop, "reseat_missing_segment");
        GTEST_SKIP() << "needs " << stop;
    }
    EXPECT_NE(result, BLE_fbb_ok);
}

TEST_F(IfaFbb, ABoundaryLeavingItsFaceAtAPlainVertexFailsOnTheCrossedEdge)
{
    // From the face's centre out across the edge at the middle of the
    // edge opposite the blended one.
    const vector opposite = centre - (edge_mid - centre);
    add(centre, opposite + 0.3 * (opposite - centre));
    node* error = nullptr;
    bool changed = true;
    const std::string stop = run_expecting_failure(BLE_fbb_x_edge, &error, &changed);
    ASSERT_TRUE(stop.empty()) << "reached a service that is not available: needs " << stop;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(DS_node_type(error), EDGE_nt);
    EXPECT_NE(reinterpret_cast<EDGE_s*>(error), H->edge);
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
    node* error = nullptr;
    bool changed = true;
    const std::string stop = run_expecting_failure(BLE_fbb_cant_chamfer, &error, &changed);
    ASSERT_TRUE(stop.empty()) << "reached a service that is not available: needs " << stop;
    EXPECT_EQ(error, reinterpret_cast<node*>(face));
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
    int result = 0;
    node* error = nullptr;
    bool changed = true;
    const std::string stop = run(&result, &error, &changed);
    ASSERT_FALSE(!stop.empty()) << "reached a service that is not available: " << "needs " << stop;
    ASSERT_EQ(result, BLE_fbb_ok);
    EXPECT_FALSE(changed);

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

TEST_F(IfaFbb, ABoundaryEnteringItsFaceAfterAMissAtAPlainVertexIsRestored)
{
    // Starts off the face beyond the side edge and comes in across it: the
    // first interval is marked overflow, the entry of the second is not at
    // the blend's start, so the walk fails and everything is put back.
    const vector p1 = centre + 0.008 * v;
    const vector p2 = centre + 0.007 * v + 0.001 * u;
    add(p1, p2);
    add(p2, centre + 0.001 * u);
    node* error = nullptr;
    bool changed = true;
    const std::string stop = run_expecting_failure(BLE_fbb_x_edge, &error, &changed);
    ASSERT_TRUE(stop.empty()) << "reached a service that is not available: needs " << stop;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(DS_node_type(error), EDGE_nt);
    EXPECT_FALSE(changed);
}

}  // namespace
