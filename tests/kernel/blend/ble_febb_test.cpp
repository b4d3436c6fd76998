// Blocks across the end of a blend on the fixture cube, one edge blended
// as a rolling ball and its segments given hand-built fbbs: a febb kept in
// its segment and answered again (a febb without xbb only gets its xbb),
// the narrow end of type 1, its two refusals, the end that closes on
// itself, the two intervals along consecutive edges, and the rewrite of an
// end whose fbbs meet the vertex on their face intersections; where many
// blends meet at a corner, the common centre of the region and the end
// blocks of every blend round it, with the region curves laid by a stand-in
// and once by the real ones on rolling ball cylinders.
#include "kernel/blend/ble.h"
#include "kernel/blend/ble_sheets.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/blend/corner_fixture.h"
#include "kernel/construct/cns.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// Fixture for one blended edge. H arrives at the vertex whose position is V, R is the record of H,
// and S is the last segment of R, so the end under test is where S's fbb stops and its partner's
// begins. SetUp gives S no boundary: a test that needs fbbs lays them itself before it calls the
// driver.
class FebbEnd : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here; going on would read faces[0] of a cube that may not exist.
        if (HasFatalFailure()) return;
        FACE_s* F = faces[0];
        H = F->loop->halfedge;
        write_exact_rolling_ball(H->edge);
        // The values in p are not read afterwards. What the fixture goes on with is the record
        // looked up next, which the assertions require to hold at least one segment with a
        // partner.
        BLE_parameters p{};
        BLE_he_blend_parameters(&p, H);
        R = BLE__he_record(H);
        ASSERT_NE(R, nullptr);
        ASSERT_NE(R->last, nullptr);
        S = R->last;
        ASSERT_NE(S->other, nullptr);
        V = H->vertex->point->pvec;
    }

    // The points a and b must differ, since the direction is their difference brought to unit
    // length and a zero difference has no direction.
    static node* line(vector a, vector b)
    {
        return reinterpret_cast<node*>(GDS_create_line(a, MAT_normalise(b - a), DS_temporary));
    }
    // An fbb of one interval from a to b on the face.
    static BLE_boundary* fbb_of(FACE_s* face, vector a, vector b)
    {
        BLE_boundary* fbb = BLE_create_boundary();
        add_piece(fbb, face, a, b);
        return fbb;
    }
    // Returns the new interval so that a test can still set its imp field. A test that wants a
    // boundary of two intervals calls this on the result of fbb_of.
    static BLE_interval* add_piece(BLE_boundary* fbb, FACE_s* face, vector a, vector b)
    {
        node* l = line(a, b);
        cvec ca{}, cb{};
        QCU_set_cvec(&ca, l, a, 0.0);
        // The line starts at a and has a unit direction, so a point's parameter is its distance
        // from a: 0 at a, and about 0.002 at b for the pieces laid by give_ends.
        QCU_set_cvec(&cb, l, b, BLE__snapped_length(b - a));
        return BLE_add_interval(fbb, &ca, &cb, nullptr, nullptr, BLE_in_face, nullptr, face, 0, false);
    }
    // S's fbb ends at A and its partner's starts at B, both short pieces
    // along the edge away from H's vertex.
    void give_ends(vector A, vector B)
    {
        const vector back = MAT_normalise(H->other->vertex->point->pvec - V);
        // The two pieces run in opposite senses. S's comes from 0.002 along the edge up to A, the
        // partner's leaves B and goes back the same way, so A is read as S->fbb->last->end and B
        // as S->other->fbb->first->start.
        S->fbb = fbb_of(BLE__he_face(H), A + 0.002 * back, A);
        S->other->fbb = fbb_of(BLE__he_face(H->other), B, B + 0.002 * back);
    }
    // Only the two ends and their vertices are filled in. A null argument gives an end that lies
    // at no vertex, which lets a case have a face intersection without it meeting H's vertex.
    static IFA_i* face_interval(VERTEX_s* lower_at, VERTEX_s* upper_at)
    {
        auto* i = static_cast<IFA_i*>(DS_alloc(sizeof(IFA_i), 2, nullptr));
        auto* lo = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
        auto* up = static_cast<IFA_e*>(DS_alloc(sizeof(IFA_e), 2, nullptr));
        lo->vertex = lower_at;
        up->vertex = upper_at;
        i->lower = lo;
        i->upper = up;
        return i;
    }
    // Runs the call, answering the routine of a not-available failure, if any.
    static std::string unavailable_in(const std::function<void()>& call)
    {
        // An empty answer means that the call came back normally. On a failure the routine's name
        // is returned whatever the code was, but a code other than not-available also marks the
        // test as failed, so a caller cannot mistake it for a missing construction.
        return ERR_protect(
            [&] {
                call();
                return std::string();
            },
            [](const ERR_record& r) {
                if (r.code != ERR_code_not_available) ADD_FAILURE() << "unexpected failure in " << r.routine;
                return std::string(r.routine);
            });
    }

    HALFEDGE_s* H = nullptr;
    BLE_he_data* R = nullptr;
    BLE_segment* S = nullptr;
    vector V{};
};

TEST_F(FebbEnd, ASegmentKeepsItsFebbAndAFebbWithoutXbbOnlyGetsItsXbb)
{
    // A block without intervals is put into S by hand. Getting this same pointer back shows that
    // the driver answered what the segment held and built no febb of its own.
    BLE_boundary* made = BLE_create_boundary();
    made->type = BLE_degen_bound;
    S->febb = made;
    S->vxt = 2;  // an end that needs no crossing block
    BLE_boundary* febb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    EXPECT_EQ(febb, made);
    ASSERT_NE(S->xbb, nullptr) << "the missing xbb is made";
    EXPECT_EQ(S->xbb->type, BLE_no_bound);
    EXPECT_EQ(S->xbb->first, nullptr);

    // Remembered so that the second call can be seen to leave the xbb of the first in place
    // instead of making another.
    BLE_boundary* xbb = S->xbb;
    S->vxt = 99;  // no construction is asked for again
    ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    EXPECT_EQ(febb, made);
    EXPECT_EQ(S->xbb, xbb);
}

TEST_F(FebbEnd, ANarrowEndOfType1IsADegenerateFebbKeptInTheSegment)
{
    S->vxt = 1;
    const vector A = V + vector{0, 0, 0.0};
    // The ends are 1e-7 apart and each is given a tolerance of 1e-7 below, so the gap lies within
    // the tolerances and the end counts as narrow. The next test uses type 1 as well, with a wide
    // gap and zero tolerances, and reaches the other branch.
    give_ends(A, A + vector{1e-7, 0, 0});
    S->end->tol = 1e-7;
    S->other->start->tol = 1e-7;
    BLE_boundary* febb = nullptr;
    // Starts as a non-null pointer on purpose: from nullptr, the check below would pass even if
    // the call never touched it.
    node* failure = reinterpret_cast<node*>(H);
    ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    EXPECT_EQ(failure, nullptr) << "cleared on entry";
    ASSERT_NE(febb, nullptr);
    EXPECT_EQ(febb, S->febb);
    EXPECT_EQ(febb->type, BLE_degen_bound);
    EXPECT_EQ(febb->first, nullptr);
    ASSERT_NE(S->xbb, nullptr);
    EXPECT_EQ(S->xbb->type, BLE_no_bound);

    BLE_boundary* again = nullptr;
    ASSERT_EQ(BLE_get_seg_febb(&again, &failure, H, S), BLE_febb_ok);
    EXPECT_EQ(again, febb) << "a second call answers the same block";
}

TEST_F(FebbEnd, AWideEndOfType1NeedsExactlyOneEndOnAnEdge)
{
    // Which halfedge this is does not matter to the cases; they differ only in whether an end has
    // one.
    HALFEDGE_s* some_he = H->forward;
    const struct {
        const char* name;
        bool end_he;
        bool start_he;
    } cases[] = {
        {"both ends on edges", true, true},
        {"neither end on an edge", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S->febb = S->xbb = nullptr;
        S->vxt = 1;
        // The ends are 0.001 apart in each coordinate, about 0.0017 in all, and the tolerances are
        // set to 0 below, so the narrow answer is ruled out. What is left to decide is how many
        // ends carry a halfedge: 2 in the first case and 0 in the second, both refused.
        give_ends(V, V + vector{0.001, 0.001, 0.001});
        S->end->he = c.end_he ? some_he : nullptr;
        S->other->start->he = c.start_he ? some_he : nullptr;
        S->end->tol = S->other->start->tol = 0;
        BLE_boundary* febb = nullptr;
        node* failure = nullptr;
        EXPECT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_failure);
        EXPECT_EQ(S->febb, nullptr) << "no febb is kept";
        EXPECT_EQ(S->xbb, nullptr);
    }
}

TEST_F(FebbEnd, ABlendClosingOnItselfOnTheSameFacesNeedsNoEnd)
{
    S->vxt = 22;
    // S was taken from R->last, so being R->first too means the chain holds this one segment, and
    // its two ends lie on the same pair of faces.
    ASSERT_EQ(R->first, S) << "one segment: it closes on itself";
    give_ends(V, V + vector{0.001, 0, 0});
    BLE_boundary* febb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    ASSERT_NE(febb, nullptr);
    // The block has no intervals, as for a narrow end, but the type tells them apart: BLE_no_bound
    // says that no end is needed, BLE_degen_bound that there is one of no width.
    EXPECT_EQ(febb->type, BLE_no_bound);
    EXPECT_EQ(febb->first, nullptr);
    EXPECT_EQ(S->vxt, 22) << "a closed blend keeps its type";
}

TEST_F(FebbEnd, AnEndCoveredByTwoEdgesRunsAlongThemOnTheirFaces)
{
    S->vxt = 30;
    // H->forward leaves H's vertex, so its partner K0 arrives there, and K1 goes on from it round
    // the same face. The path A, H's vertex, B therefore follows K0 and then K1, each in its own
    // sense.
    HALFEDGE_s* K0 = H->forward->other;
    HALFEDGE_s* K1 = K0->forward;
    const vector A = K0->other->vertex->point->pvec;  // K0 runs from A to H's vertex
    const vector B = K1->vertex->point->pvec;         // K1 runs from H's vertex to B
    // The second and third cases move one end off its vertex, by 1e-5 and by about 1.4e-5, and
    // leave the other in place, so each end is shown to be checked by itself.
    const struct {
        const char* name;
        vector a, b;
        int status;
    } cases[] = {
        {"both ends on the edges' far vertices", A, B, BLE_febb_ok},
        {"A off K0's start", A + vector{0, 0, 1e-5}, B, BLE_febb_failure},
        {"B off K1's end", A, B + vector{1e-5, 1e-5, 0}, BLE_febb_failure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A febb kept in S is answered again without any construction. Left from the first case,
        // it would make the second and third come back with BLE_febb_ok whatever their end points
        // are.
        S->febb = S->xbb = nullptr;
        // The pieces run along the direction (1, 1, 1), which follows no edge of the path. Only
        // S's end at c.a and its partner's start at c.b fit the edges, and only these change from
        // case to case.
        S->fbb = fbb_of(BLE__he_face(H), c.a + vector{1e-3, 1e-3, 1e-3}, c.a);
        S->other->fbb = fbb_of(BLE__he_face(H->other), c.b, c.b + vector{1e-3, 1e-3, 1e-3});
        BLE_boundary* febb = nullptr;
        node* failure = nullptr;
        ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), c.status);
        if (c.status != BLE_febb_ok) {
            EXPECT_EQ(S->febb, nullptr);
            continue;
        }
        ASSERT_NE(febb, nullptr);
        EXPECT_EQ(febb->type, BLE_normal_bound);
        ASSERT_NE(febb->first, nullptr);
        ASSERT_NE(febb->first->next, nullptr);
        EXPECT_EQ(febb->first->next, febb->last);
        // The febb runs from the end of S's fbb to the start of its partner's, so its first
        // interval must follow K0 from A to the vertex and its last K1 from the vertex to B.
        // Swapping the two would break the order of the boundary.
        const BLE_interval* along[2] = {febb->first, febb->last};
        HALFEDGE_s* ks[2] = {K0, K1};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(along[i]->type, BLE_in_face);
            // The face is the one across each edge, reached through the partner of K0 or K1, and
            // not the face that K0 and K1 run round. For K0 this is the face of H->forward, which
            // is H's own.
            EXPECT_EQ(along[i]->face, BLE__he_face(ks[i]->other));
            EXPECT_NE(along[i]->start.curve, ks[i]->edge->curve) << "on a copy of the edge curve";
            EXPECT_TRUE(BLE__coincide(along[i]->start.pvec, ks[i]->other->vertex->point->pvec, 1e-12));
            EXPECT_TRUE(BLE__coincide(along[i]->end.pvec, ks[i]->vertex->point->pvec, 1e-12));
        }
    }
}

TEST_F(FebbEnd, FbbsEndingAtTheVertexOnTheirFaceIntersectionsMakeAnEndOfType1)
{
    VERTEX_s* at = H->vertex;
    const struct {
        const char* name;
        bool g_first_has_face_interval;
        bool g_last_has_face_interval;
        int kept_type;
    } cases[] = {
        // G's first interval is the one whose lower end is read; its last
        // must meet a face as well.
        {"both ends on face intersections at the vertex", true, true, 1},
        {"G's first interval without face intersection", false, true, 26},
        {"G's last interval without face intersection", true, false, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S->febb = S->xbb = nullptr;
        S->vxt = 26;
        // Both ends are exactly at the vertex. Once the type has been rewritten to 1, the gap of 0
        // is within the tolerances set below, so the good case ends as a degenerate febb without
        // needing a halfedge on either end.
        give_ends(V, V);
        S->end->tol = S->other->start->tol = 1e-7;
        // G of two intervals, each carrying a face intersection as the
        // case gives.
        BLE_interval* g_last =
            add_piece(S->other->fbb, BLE__he_face(H->other), S->other->fbb->last->end.pvec,
                      S->other->fbb->last->end.pvec + vector{0.001, 0.001, 0.001});
        // This intersection carries no vertices: for the last interval of G its presence is
        // enough. The vertex has to be found at the upper end of S's last interval and at the
        // lower end of G's first, which the next two lines supply.
        if (c.g_last_has_face_interval) g_last->imp = face_interval(nullptr, nullptr);
        S->fbb->last->imp = face_interval(nullptr, at);
        if (c.g_first_has_face_interval) S->other->fbb->first->imp = face_interval(at, nullptr);
        int status = 0;
        BLE_boundary* febb = nullptr;
        node* failure = nullptr;
        // Where the type stays 26 the driver goes on to a construction that may be unavailable, so
        // the call is guarded. The status is checked only in the case that becomes type 1; for the
        // others the kept type is the result that counts.
        const std::string missing = unavailable_in([&] { status = BLE_get_seg_febb(&febb, &failure, H, S); });
        EXPECT_EQ(S->vxt, c.kept_type);
        if (c.kept_type == 1) {
            ASSERT_TRUE(missing.empty()) << missing;
            EXPECT_EQ(status, BLE_febb_ok);
            ASSERT_NE(febb, nullptr);
            EXPECT_EQ(febb->type, BLE_degen_bound);
        } else if (missing.empty()) {
            EXPECT_NE(S->vxt, 1);
        }
    }
}

}  // namespace

namespace {

// In the first case the centre is 2 along each normal from its point. In the second the lines meet
// at the same origin, but 2 behind each point, which is refused. In the third the mean is (1/3,
// 1/3, 1/3); the point (0, 0, 1) lies 2/3 further along the common normal, so the centre moves up
// to z = 1 and no point is left ahead of it.
TEST(ManyEdgeCentre, TheCommonOffsetPointOfPointsAlongTheirNormals)
{
    const double third = 1.0 / 3.0;
    const struct {
        const char* name;
        vector p[3];
        vector u[3];
        bool found;
        vector centre;
    } cases[] = {
        {"points facing inwards meet at the origin",
         {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}},
         {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
         true,
         {0, 0, 0}},
        {"points facing outwards have no common centre",
         {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}},
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         false,
         {}},
        {"equal normals: the mean, pushed forward where a point falls short",
         {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
         true,
         {third, third, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with values that no case expects, so a call that reports success without writing
        // the centre fails the comparison.
        vector C{9, 9, 9};
        ASSERT_EQ(many_edge_centre(&C, 3, c.p, c.u), c.found);
        if (!c.found) continue;
        EXPECT_NEAR(C.x, c.centre.x, 1e-12);
        EXPECT_NEAR(C.y, c.centre.y, 1e-12);
        EXPECT_NEAR(C.z, c.centre.z, 1e-12);
    }
}

// The region curves stand-in: for a blend entry the straight piece from its
// start point to its end point, parametrised from 0 to 1.
bool straight_region_curves(node** curves, int count, BLE_region_entry* entries)
{
    for (int i = 0; i < count; ++i) {
        // An entry whose start has no surface is not a blend entry. Its slot in curves stays as
        // the caller had it, and skipping it is not a failure.
        if (entries[i].start.surface == nullptr) continue;
        const vector pts[2] = {entries[i].start.pvec, entries[i].end.pvec};
        // Running from 0 to 1 whatever the length, the curve has its middle at 0.5, and its ends
        // are the meeting points themselves.
        const double parms[2] = {0.0, 1.0};
        curves[i] = BLE_curve_through_points(2, pts, parms, false, false, false);
        if (curves[i] == nullptr) return false;
    }
    return true;
}
// A seam is a plain function pointer and can carry no state, so the count lives outside the
// fixture. SetUp sets it back to 0 for each test.
int many_edge_splits = 0;
// Stands in for the split and reports failure by its null answer, counting how often it was asked.
BLE_interval* failing_split(BLE_interval*, vector, double)
{
    ++many_edge_splits;
    return nullptr;
}

// Fixture for a corner where all three edges are blended. Each blend gets its fbb ends at the
// meeting points, a surface, an empty xbb and type 29, which is what find_many_edge_febbs is run
// on; a test then changes only the part it is about, such as a crossing or a seam.
class ManyEdgeCorner : public BlendCorner {
protected:
    void SetUp() override
    {
        BlendCorner::SetUp();
        if (HasFatalFailure()) return;
        // The first of these must be H: run starts from H and puts its febb in E, and the tests
        // read E for k = 0 and the segments' own febbs for the others.
        for (int k = 0; k < 3; ++k) hes[k] = round(k);
        // The requests are on all three edges before the first fbb is laid, so no blend is set up
        // while a neighbour still looks unblended.
        for (HALFEDGE_s* h : hes) request(h->edge, BLE_exact_rb, corner_range);
        for (HALFEDGE_s* h : hes) {
            ASSERT_NO_FATAL_FAILURE(fbb_ends(h, meeting_point(h), meeting_point(h->other)));
            BLE_segment* L = BLE__he_record(h)->last;
            // Only the blend surface's existence matters with the stand-in.
            L->blend = BLE__he_face(h)->surface;
            // The segment's own end points are brought to the same places as the ends of the fbbs,
            // so that both descriptions of the end agree.
            L->end->pvec = meeting_point(h);
            L->other->start->pvec = meeting_point(h->other);
            L->xbb = BLE_create_boundary();
            L->vxt = 29;
        }
        seams.region_curves = &straight_region_curves;
        // A null seam leaves the real routine in use; here only the region curves are replaced.
        // Tests set split, or clear region_curves, when they want it otherwise.
        seams.split = nullptr;
        // The address of the member is handed over, and the tests change seams afterwards without
        // a second call. That works only while the pointer is held and not a copy, so the member
        // has to outlive the setting.
        BLE__set_many_edge_seams(&seams);
        many_edge_splits = 0;
    }
    void TearDown() override
    {
        // Cleared before the fixture goes away, as the pointer set in SetUp leads into this object
        // and would dangle in the next test.
        BLE__set_many_edge_seams(nullptr);
        BlendCorner::TearDown();
    }
    // A crossing interval on the face of h's partner, along an isoparameter
    // line of its plane, in the xbb of h's last segment.
    void give_crossing(HALFEDGE_s* h)
    {
        FACE_s* f = BLE__he_face(h->other);
        node* curve = CNS_sp_curve_uv_line(f->surface, 0.0, 0.0, 1.0, true, DS_temporary);
        ASSERT_NE(curve, nullptr);
        cvec a{}, b{};
        QCU_cvec_at_parm(&a, nullptr, 0, 0.0, curve);
        QCU_cvec_at_parm(&b, nullptr, 0, 1.0, curve);
        BLE_boundary* x = BLE__he_record(h)->last->xbb;
        BLE_add_interval(x, &a, &b, nullptr, nullptr, BLE_in_face, nullptr, f, 0, false);
        x->type = BLE_normal_bound;
    }
    // The febb of H's blend goes into the block E made here, while those of the other two blends
    // are left in their segments. X receives the xbb of H's last segment.
    int run(BLE_boundary** E, BLE_boundary** X)
    {
        *E = BLE_create_boundary();
        (*E)->type = BLE_normal_bound;
        node* failure = nullptr;
        return find_many_edge_febbs(*E, X, &failure, H, BLE__he_record(H)->last);
    }

    HALFEDGE_s* hes[3] = {};
    BLE_many_edge_seams seams{};
};

TEST_F(ManyEdgeCorner, EveryBlendRoundTheVertexGetsItsEndFacingTheCommonCentre)
{
    BLE_boundary* E = nullptr;
    BLE_boundary* X = nullptr;
    ASSERT_EQ(run(&E, &X), BLE_febb_ok);
    ASSERT_NE(X, nullptr);
    EXPECT_EQ(X, BLE__he_record(H)->last->xbb);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        BLE_segment* L = BLE__he_record(hes[k])->last;
        // H's febb is in the caller's block, the others are in their segments. Only the latter are
        // then checked for a link back to the segment.
        const BLE_boundary* D = k == 0 ? E : L->febb;
        ASSERT_NE(D, nullptr);
        if (k > 0) {
            EXPECT_EQ(D->segment, L);
        }
        ASSERT_NE(D->first, nullptr);
        ASSERT_NE(D->first->next, nullptr) << "cut at its mid-point";
        EXPECT_EQ(D->first->next, D->last);
        EXPECT_EQ(D->first->type, BLE_in_many);
        EXPECT_EQ(D->last->type, BLE_in_many);
        EXPECT_TRUE(BLE__coincide(D->first->start.pvec, meeting_point(hes[k]), 1e-9));
        EXPECT_TRUE(BLE__coincide(D->last->end.pvec, meeting_point(hes[k]->other), 1e-9));
        EXPECT_TRUE(BLE__coincide(D->first->end.pvec, D->last->start.pvec, 1e-12));
        // The tag names the neighbour that the end faces: from the partner's record one step
        // backward round the vertex, the same route that previous_neighbour takes in the
        // single-end tests.
        EXPECT_EQ(D->first->other, reinterpret_cast<node*>(BLE_he_data_backward(BLE__he_record(hes[k])->other)->he));
    }
    const auto* vb = static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(V, BLE_vertex_blend_ephemeral));
    // The record holds a centre and a unit normal but no surface yet. NULL_DOUBLE in the centre
    // would mean that it was never set.
    ASSERT_NE(vb, nullptr) << "the vertex gets a record for the centre";
    EXPECT_EQ(vb->surface, nullptr);
    ASSERT_NE(vb->centre.x, NULL_DOUBLE);
    EXPECT_NEAR(std::sqrt(dot(vb->normal, vb->normal)), 1.0, 1e-12);
}

TEST_F(ManyEdgeCorner, RegionCurvesLaidOnRollingBallSurfacesGiveEndsOnThoseSurfaces)
{
    // Each blend's surface is the cylinder of its rolling ball round its
    // edge, so both meeting points lie on it and the real region curves
    // run over it from one to the other.
    const vector centre{corner_side - corner_range, corner_side - corner_range, corner_side - corner_range};
    vector axes[3] = {};
    for (int k = 0; k < 3; ++k) {
        const vector n1 = outward_normal(BLE__he_face(hes[k])), n2 = outward_normal(BLE__he_face(hes[k]->other));
        // The edge lies in both faces and so is perpendicular to both normals; their cross product
        // gives its direction, which is the axis of the ball's cylinder.
        axes[k] = MAT_normalise(cross(n1, n2));
        // Replaces the face surface that SetUp put in as a placeholder. The real region curves run
        // over this surface, so it must be in place before run.
        BLE__he_record(hes[k])->last->blend = reinterpret_cast<node*>(
            GDS_create_cylinder(centre, axes[k], corner_range, '+', DS_temporary, n1));
    }
    seams.region_curves = nullptr;
    BLE_boundary* E = nullptr;
    BLE_boundary* X = nullptr;
    ASSERT_EQ(run(&E, &X), BLE_febb_ok);
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const BLE_boundary* D = k == 0 ? E : BLE__he_record(hes[k])->last->febb;
        ASSERT_NE(D, nullptr);
        ASSERT_NE(D->first, nullptr);
        ASSERT_EQ(D->first->next, D->last) << "cut at its mid-point";
        EXPECT_TRUE(BLE__coincide(D->first->start.pvec, meeting_point(hes[k]), 1e-9));
        EXPECT_TRUE(BLE__coincide(D->last->end.pvec, meeting_point(hes[k]->other), 1e-9));
        // The centre is a point on the axis. Taking away the part of m along the axis leaves the
        // offset across it, and the length of that is the distance from the axis, which on the
        // cylinder equals corner_range.
        const vector m = D->first->end.pvec - centre;
        const vector across = m - dot(m, axes[k]) * axes[k];
        EXPECT_NEAR(std::sqrt(dot(across, across)), corner_range, 1e-9) << "the mid-point is on the blend";
        EXPECT_EQ(D->first->start.curve, D->last->end.curve) << "both halves on the one region curve";
    }
}

TEST_F(ManyEdgeCorner, ABlendCrossedTwiceIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(give_crossing(hes[1]));
    // The second crossing of the same blend is what makes the difference: with one crossing each
    // on two blends, as in the last test of this fixture, the run succeeds.
    ASSERT_NO_FATAL_FAILURE(give_crossing(hes[1]));
    BLE_boundary* E = nullptr;
    BLE_boundary* X = nullptr;
    EXPECT_EQ(run(&E, &X), BLE_febb_failure);
    EXPECT_EQ(BLE__he_record(hes[1])->last->febb, nullptr);
}

TEST_F(ManyEdgeCorner, AFailedSplitOfACrossingLeavesTheEndUnfinished)
{
    ASSERT_NO_FATAL_FAILURE(give_crossing(hes[1]));
    // Two crossings are needed for the count to say anything. With one, a single split would be
    // seen whether or not the work stops at the first failure.
    ASSERT_NO_FATAL_FAILURE(give_crossing(hes[2]));
    seams.split = &failing_split;
    BLE_boundary* E = nullptr;
    BLE_boundary* X = nullptr;
    const int status = run(&E, &X);
    EXPECT_EQ(many_edge_splits, 1) << "the first failed split ends the work";
    EXPECT_EQ(status, BLE_febb_failure);
}

TEST_F(ManyEdgeCorner, EachCrossingIsSplitAtItsMidPointAndEndsTheXbb)
{
    ASSERT_NO_FATAL_FAILURE(give_crossing(hes[1]));
    ASSERT_NO_FATAL_FAILURE(give_crossing(hes[2]));
    BLE_boundary* E = nullptr;
    BLE_boundary* X = nullptr;
    ASSERT_EQ(run(&E, &X), BLE_febb_ok);
    // Starts at 1 because H's blend was given no crossing. Each of the others began with one
    // interval, so first->next being last shows exactly two after the split.
    for (int k = 1; k < 3; ++k) {
        SCOPED_TRACE(k);
        const BLE_boundary* x = BLE__he_record(hes[k])->last->xbb;
        ASSERT_NE(x->first, nullptr);
        ASSERT_NE(x->first->next, nullptr) << "split in two";
        EXPECT_EQ(x->first->next, x->last) << "the second piece ends the xbb";
        EXPECT_EQ(x->last->next, nullptr);
    }
}

}  // namespace

namespace {

// Single ends at the corner: H's blend ends at V, its fbb at A on H's face
// and its partner's at B.
class SingleEnd : public BlendCorner {
protected:
    // The list must contain 0, since S is read from H's record at the end. The calls are wrapped
    // in ASSERT_NO_FATAL_FAILURE because a failure in here leaves S null.
    void blend_corner(int type, std::initializer_list<int> blended)
    {
        // As in the corner fixture above, the requests come first for all the listed edges and the
        // ends are laid in a second loop.
        for (int k : blended) request(round(k)->edge, type, corner_range);
        for (int k : blended) {
            HALFEDGE_s* h = round(k);
            ASSERT_NO_FATAL_FAILURE(fbb_ends(h, meeting_point(h), meeting_point(h->other)));
            // Only the blend surface's existence matters below.
            BLE__he_record(h)->last->blend = BLE__he_face(h)->surface;
        }
        S = BLE__he_record(H)->last;
    }
    // Calls the construction of one end directly with the type v, without going through the
    // driver, so that a type can be tried whatever the segment holds. The intervals are collected
    // in the block made here.
    int single(BLE_boundary** E, int v)
    {
        *E = BLE_create_boundary();
        (*E)->type = BLE_normal_bound;
        node* failure = nullptr;
        return find_single_febb(*E, &failure, H, v, S);
    }
    HALFEDGE_s* previous_neighbour() const
    {
        return BLE_he_data_backward(BLE__he_record(H)->other)->he;
    }

    BLE_segment* S = nullptr;
};

TEST_F(SingleEnd, AnEndOfNoWidthIsReportedAndLeftAloneUnlessACliffClosesIt)
{
    ASSERT_NO_FATAL_FAILURE(blend_corner(BLE_exact_rb, {0}));
    const vector A = S->fbb->last->end.pvec;
    // The partner's fbb starts 2e-9 from where S's ends, which still counts as no width. The cases
    // then differ only in the type and in whether S has a cliff.
    ASSERT_NO_FATAL_FAILURE(fbb_along(H->other, A + vector{0, 0, 2e-9}, A + vector{0, 0, 0.001}));
    const struct {
        const char* name;
        int v;
        HALFEDGE_s* cliff;
        int status;
        int type;
    } cases[] = {
        {"a plain end", 23, nullptr, BLE_febb_zero_len, BLE_normal_bound},
        {"type 24 without a cliff", 24, nullptr, BLE_febb_zero_len, BLE_normal_bound},
        {"type 24 with its cliff on the next halfedge", 24, H->forward, BLE_febb_ok, BLE_degen_bound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S->cliff = c.cliff;
        // Made anew in each case, so that front() is the report of this case and not one left by
        // an earlier case.
        report_capture capture;
        BLE_boundary* E = nullptr;
        EXPECT_EQ(single(&E, c.v), c.status);
        EXPECT_EQ(E->type, c.type);
        EXPECT_EQ(E->first, nullptr);
        // The warning is expected in the closing case too: the cliff changes the answer to a
        // degenerate febb but does not silence the report.
        ASSERT_FALSE(capture.all().empty());
        EXPECT_EQ(capture.all().front().format, "zero length febb $=node");
        EXPECT_EQ(capture.all().front().error_class, ERR_warning);
        EXPECT_EQ(capture.all().front().file, "BLE_FEBB");
    }
    S->cliff = nullptr;
}

TEST_F(SingleEnd, AChamferEndIsAStraightLineAcrossTheBlend)
{
    ASSERT_NO_FATAL_FAILURE(blend_corner(BLE_chamfer, {0}));
    const vector A = meeting_point(H), B = meeting_point(H->other);
    BLE_boundary* E = nullptr;
    ASSERT_EQ(single(&E, 13), BLE_febb_ok);
    ASSERT_NE(E->first, nullptr);
    EXPECT_EQ(E->first, E->last) << "one interval";
    EXPECT_EQ(E->first->type, BLE_in_3d);
    EXPECT_EQ(E->first->other, reinterpret_cast<node*>(previous_neighbour()));
    ASSERT_NE(E->first->start.curve, nullptr);
    EXPECT_EQ(DS_node_type(E->first->start.curve), LINE_nt);
    EXPECT_TRUE(BLE__coincide(E->first->start.pvec, A, 1e-12));
    EXPECT_TRUE(BLE__coincide(E->first->end.pvec, B, 1e-12));
    const auto* line = reinterpret_cast<const LINE_s*>(E->first->start.curve);
    // Both directions are of unit length, so a product of 1 means that the line runs from A to B.
    // A line laid the other way would give -1.
    EXPECT_NEAR(dot(line->direction, MAT_normalise(B - A)), 1.0, 1e-12);
}

TEST_F(SingleEnd, ARollingBallEndAtAJoinIsACrossCircleOfTheBlend)
{
    ASSERT_NO_FATAL_FAILURE(blend_corner(BLE_exact_rb, {0}));
    // A and B across the blend half way along the edge.
    const vector mid = 0.5 * (H->vertex->point->pvec + H->other->vertex->point->pvec);
    const vector n1 = outward_normal(BLE__he_face(H)), n2 = outward_normal(BLE__he_face(H->other));
    // Moving from the edge along -n2 stays in H's face, and along -n1 in the partner's, so A and B
    // lie one range from the edge. With the faces square to each other, the point mid -
    // corner_range * (n1 + n2) is one range from both, which makes it the centre of the circle
    // expected below.
    const vector A = mid - corner_range * n2, B = mid - corner_range * n1;
    ASSERT_NO_FATAL_FAILURE(fbb_ends(H, A, B));
    BLE_boundary* E = nullptr;
    ASSERT_EQ(single(&E, 23), BLE_febb_ok);
    ASSERT_NE(E->first, nullptr);
    EXPECT_EQ(E->first, E->last);
    EXPECT_EQ(E->first->type, BLE_in_blend);
    ASSERT_NE(E->first->start.curve, nullptr);
    ASSERT_EQ(DS_node_type(E->first->start.curve), CIRCLE_nt);
    const auto* circle = reinterpret_cast<const CIRCLE_s*>(E->first->start.curve);
    EXPECT_NEAR(circle->radius, corner_range, 1e-12);
    EXPECT_TRUE(BLE__coincide(circle->centre, mid - corner_range * (n1 + n2), 1e-12));
    EXPECT_TRUE(BLE__coincide(E->first->start.pvec, A, 1e-12));
    EXPECT_TRUE(BLE__coincide(E->first->end.pvec, B, 1e-12));

    // Through the driver: the blend goes straight on into the next edge's.
    S->vxt = 23;
    BLE_boundary* febb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    ASSERT_NE(febb, nullptr);
    ASSERT_NE(febb->first, nullptr);
    EXPECT_EQ(febb->first, febb->last);
    EXPECT_EQ(febb->first->type, BLE_in_blend);
    // Through the driver with type 23 the tag is the next neighbour, round(1), and not the
    // previous one as in the chamfer and vertex blend ends.
    EXPECT_EQ(febb->first->other, reinterpret_cast<node*>(round(1)))
        << "the halfedge arriving at the vertex across the next edge";
    ASSERT_NE(S->xbb, nullptr);
    EXPECT_EQ(S->xbb->type, BLE_no_bound);
    EXPECT_EQ(S->xbb->first, nullptr);
    BLE_boundary* again = nullptr;
    ASSERT_EQ(BLE_get_seg_febb(&again, &failure, H, S), BLE_febb_ok);
    EXPECT_EQ(again, febb);
}

TEST_F(SingleEnd, AVertexBlendEndBesideAnUnblendedEdgeIsAPointInterval)
{
    ASSERT_NO_FATAL_FAILURE(blend_corner(BLE_exact_rb, {0}));
    // Only H's edge is blended here, so the previous neighbour has no blend to meet. The interval
    // then records the two meeting points, which are different places, without a curve between
    // them.
    BLE_boundary* E = nullptr;
    ASSERT_EQ(single(&E, 9), BLE_febb_ok);
    ASSERT_NE(E->first, nullptr);
    EXPECT_EQ(E->first, E->last);
    EXPECT_EQ(E->first->type, BLE_pnt_3d);
    EXPECT_EQ(E->first->start.curve, nullptr) << "no curve";
    EXPECT_EQ(E->first->other, reinterpret_cast<node*>(previous_neighbour()));
    EXPECT_TRUE(BLE__coincide(E->first->start.pvec, meeting_point(H), 1e-12));
    EXPECT_TRUE(BLE__coincide(E->first->end.pvec, meeting_point(H->other), 1e-12));
}

TEST_F(SingleEnd, AChamferVertexBlendEndBesideBlendedNeighboursNeedsNoFace)
{
    // Type 27 with all three edges chamfered (the vertex surface made first,
    // as for an earlier blend round the corner): the next neighbour's edge is
    // blended, so the cross piece has no face; the chamfer ends round the
    // corner are not in one plane, so the vertex surface is a bilinear
    // patch whose sense is settled without a face.
    for (int k = 0; k < 3; ++k) request(round(k)->edge, BLE_chamfer, corner_range);
    for (int k = 0; k < 3; ++k) {
        HALFEDGE_s* h = round(k);
        // The shift is zero for k = 0, (0.01, -0.02, 0.03) for k = 1 and twice that for k = 2.
        // Without it the symmetric ends could share a plane, and the surface would not be the
        // B-surface asserted below.
        const vector shift = k * vector{0.01, -0.02, 0.03};
        ASSERT_NO_FATAL_FAILURE(fbb_ends(h, meeting_point(h), meeting_point(h->other) + shift));
        BLE__he_record(h)->last->blend = BLE__he_face(h)->surface;
    }
    S = BLE__he_record(H)->last;
    S->vxt = 27;
    node* D = nullptr;
    bool reversed = false;
    // The vertex surface has to exist before the end is asked for, so that the end meets a surface
    // already made whose kind is known.
    ASSERT_TRUE(BLE__get_3d_blend(&D, &reversed, H));
    ASSERT_EQ(DS_node_type(D), B_SURFACE_nt) << "the ends do not share a plane";
    BLE_boundary* E = nullptr;
    const int status = single(&E, 27);
    // Either outcome is accepted, as the subject is the face: whatever intervals were added must
    // have none. After a failure the loop may have nothing to look at.
    EXPECT_TRUE(status == BLE_febb_ok || status == BLE_febb_failure) << status;
    for (const BLE_interval* i = E->first; i != nullptr; i = i->next) EXPECT_EQ(i->face, nullptr);
}

TEST_F(SingleEnd, VertexTypesOfTheMultiBlendConstructionsAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(blend_corner(BLE_exact_rb, {0}));
    for (const int v : {2, 3, 10, 26, 29}) {
        SCOPED_TRACE(v);
        BLE_boundary* E = nullptr;
        EXPECT_EQ(single(&E, v), BLE_febb_failure);
        // The refusal comes before anything is added, so the caller's block is still empty.
        EXPECT_EQ(E->first, nullptr);
    }
}

}  // namespace

namespace {

// Uses a session with a cylinder instead of the cube, because a circular edge gives a blend whose
// one segment closes on itself without the test having to arrange it.
class FebbClosedBlend : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder()); }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }
};

TEST_F(FebbClosedBlend, TheBlendOfACircularEdgeClosesOnItselfAndNeedsNoEnd)
{
    EDGE_s* edge = first_edge_in_store();
    ASSERT_NE(edge, nullptr);
    HALFEDGE_s* H = edge->halfedge;
    ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_exact_rb, 0.001));
    // The answer is not used. The record and its last segment are read straight after, and the
    // assertions below require both to exist.
    BLE_get_he_convexity(H, false);
    BLE_he_data* R = BLE__he_record(H);
    ASSERT_NE(R, nullptr);
    ASSERT_NE(R->last, nullptr);
    BLE_segment* S = R->last;
    // Boundaries anywhere on the two faces: a closed blend never reads them.
    for (BLE_segment* s : {S, S->other}) {
        // The pieces of S and its partner pass through different points, so the two fbbs do not
        // meet. Each is 0.001 long along z, and with a unit direction its end parameter is 0.001
        // as well.
        const vector p = s == S ? vector{0.001, 0, 0} : vector{0, 0.001, 0};
        node* l = reinterpret_cast<node*>(GDS_create_line(p, {0, 0, 1}, DS_temporary));
        cvec c0{}, c1{};
        QCU_set_cvec(&c0, l, p, 0.0);
        QCU_set_cvec(&c1, l, p + vector{0, 0, 0.001}, 0.001);
        s->fbb = BLE_create_boundary();
        BLE_add_interval(s->fbb, &c0, &c1, nullptr, nullptr, BLE_in_face, nullptr, BLE_seg_face(s), 0, false);
    }
    int type = 0;
    // Here the type is worked out from the model, while the FebbEnd test of a closed blend writes
    // 22 into the segment by hand. It is asserted first so that a wrong type is not mistaken for a
    // fault in the end itself.
    ASSERT_EQ(BLE__get_vx_type(&type, H, false), 1);
    ASSERT_EQ(type, 22);
    BLE_boundary* febb = nullptr;
    node* failure = nullptr;
    EXPECT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    ASSERT_NE(febb, nullptr);
    EXPECT_EQ(febb->type, BLE_no_bound);
    EXPECT_EQ(febb->first, nullptr);
}

}  // namespace

namespace {

TEST_F(FebbEnd, ARetryableEndThatCannotBeReworkedLeavesThePairInItsChains)
{
    // Type 2 may be reworked, but neither side ends on a halfedge to rework
    // over: the driver fails with the pair restored and linked as it was.
    S->vxt = 2;
    give_ends(V, V + vector{0.001, 0.001, 0});
    S->end->he = nullptr;
    S->other->start->he = nullptr;
    // Copies taken before the call. They are compared with a tolerance of 0 afterwards, so the
    // driver has to put back the same end points and not merely near ones.
    const vector A = S->fbb->last->end.pvec;
    const vector B = S->other->fbb->first->start.pvec;
    BLE_segment* P = S->other;
    int status = 0;
    BLE_boundary* febb = nullptr;
    node* failure = nullptr;
    const std::string missing = unavailable_in([&] { status = BLE_get_seg_febb(&febb, &failure, H, S); });
    // A construction that is unavailable would leave status at its initial 0, which says nothing
    // about the rework, so that outcome is ruled out before the status is read.
    ASSERT_FALSE(!missing.empty()) << "the construction failed in " << missing;
    ASSERT_NE(status, BLE_febb_ok) << "no end halfedges to climb from";
    EXPECT_EQ(S->febb, nullptr);
    EXPECT_EQ(S->xbb, nullptr);
    // The links are checked from both sides: the record still ends with S, S still has the same
    // partner, and S still points to the record.
    EXPECT_EQ(R->last, S);
    EXPECT_EQ(S->other, P);
    EXPECT_EQ(S->eph, R);
    ASSERT_NE(S->fbb, nullptr);
    EXPECT_TRUE(BLE__coincide(S->fbb->last->end.pvec, A, 0.0));
    EXPECT_TRUE(BLE__coincide(P->fbb->first->start.pvec, B, 0.0));
    EXPECT_EQ(S->vxt, 2);
}

}  // namespace

namespace {

TEST_F(SingleEnd, TheNextNeighboursEndIsMetAndItsFreeEndDropsABallOntoTheBlend)
{
    ASSERT_NO_FATAL_FAILURE(blend_corner(BLE_exact_rb, {0, 1}));
    HALFEDGE_s* N = round(1);
    BLE_segment* L = BLE__he_record(N)->last;
    // Taken from the neighbour's partner, whose fbb starts where the blend of N ends on that side.
    // S's fbb is expected to end exactly here after each call.
    const vector Y = L->other->fbb->first->start.pvec;
    const struct {
        const char* name;
        vector s_end;           // where S's fbb ends before the call
        bool neighbour_end_he;  // L ends on a halfedge
        bool s_keeps_end_he;
        bool found;
    } cases[] = {
        {"ends together, the neighbour ending on an edge", Y, true, true, false},
        {"apart: S's end moves onto the neighbour's and loses its halfedge", Y + vector{0, 0, -1e-5}, true, false,
         false},
        {"the neighbour's end lies free in its face", Y, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // S and L are shared by the cases and the call may move S's end and clear its halfedge, so
        // both are given again each time. In the second case the end starts 1e-5 below Y, is moved
        // onto it, and loses the halfedge it no longer lies on.
        S->fbb->last->end.pvec = c.s_end;
        S->end->he = H->forward;
        L->end->he = c.neighbour_end_he ? N->forward : nullptr;
        vector foot = null_vector, W = null_vector;
        // Set to the opposite of what is expected, so the comparison passes only if the call
        // writes it.
        bool found = !c.found;
        BLE_segment* U = nullptr;
        ASSERT_EQ(neighbour_end_point(&foot, &W, &found, &U, H, S, N, 1, true), BLE_febb_ok);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(U, L);
        EXPECT_TRUE(BLE__coincide(S->fbb->last->end.pvec, Y, 0.0)) << "S's fbb ends where the neighbour's starts";
        EXPECT_EQ(S->end->he != nullptr, c.s_keeps_end_he);
        if (!c.found) continue;
        // The ball over the neighbour's end, dropped onto S's blend surface
        // (here the plane of H's face).
        BLE_parameters PN{};
        BLE_he_blend_parameters(&PN, N);
        const auto* own = reinterpret_cast<const PLANE_s*>(BLE__he_face(N)->surface);
        const auto* blend = reinterpret_cast<const PLANE_s*>(S->blend);
        EXPECT_TRUE(BLE__coincide(W, L->fbb->last->end.pvec, 0.0));
        // The ball's centre lies over W along the normal of the plane of N's face, at the signed
        // range of that side. The foot is this centre moved along the normal of the blend's plane
        // by its height above that plane: at a height d it moves by -d, which brings it onto the
        // plane.
        const vector P = W + BLE_he_side_range(&PN, N, false, L) * own->normal;
        const vector expected = P - dot(P - blend->pvec, blend->normal) * blend->normal;
        EXPECT_TRUE(BLE__coincide(foot, expected, 1e-12));
    }
}

}  // namespace

namespace {

TEST_F(FebbEnd, AReworkedEndWalkedOnTriesBothFebbsOfEachJoinEvenWhenTheFirstFails)
{
    // A chain of two pairs, S then its copy S2; every end is of no width, so
    // each febb of the join between them fails with its own warning.
    BLE_segment* S2 = BLE_copy_segment_pair(nullptr, S);
    BLE_insert_segment_pair(S2, S2->other, R, R->other, S, nullptr);
    ASSERT_EQ(S->next, S2);
    ASSERT_EQ(R->last, S2);
    ASSERT_EQ(R->first, S);
    // Both ends at V coincide, so the end of S has no width; X does the same for the pair S2. S2's
    // partner runs the other way, so its fbb ends at X where that of S2 starts.
    give_ends(V, V);
    const vector X = 0.5 * (V + H->other->vertex->point->pvec);
    const vector along = MAT_normalise(V - X);
    S2->other->fbb = fbb_of(BLE__he_face(H->other), X + 0.002 * along, X);
    S2->fbb = fbb_of(BLE__he_face(H), X, X + 0.002 * along);

    report_capture capture;
    BLE_boundary* febb = nullptr;
    BLE_boundary* xbb = nullptr;
    node* failure = nullptr;
    // Starts as true, so the false expected below must have been written by the walk.
    bool changed = true;
    BLE_segment* at = S;
    const bool closed = febbs_to_chain_end(&febb, &xbb, &changed, &at, &failure, H, S, R->first, R->last);
    EXPECT_TRUE(closed) << "S2 lies on the faces of the first segment";
    EXPECT_EQ(at, S2);
    EXPECT_FALSE(changed) << "the join's febbs failed";
    EXPECT_EQ(febb, nullptr);
    EXPECT_EQ(xbb, nullptr);
    EXPECT_EQ(S2->other->febb, nullptr);
    int warnings = 0;
    for (const captured_report& r : capture.all())
        if (r.format == "zero length febb $=node") ++warnings;
    // Each failed febb leaves one warning. Giving up after the first failure would leave 1, so 2
    // shows that the second febb of the join was tried as well.
    EXPECT_EQ(warnings, 2) << "the end of S and the end of S2's partner are both tried";
}

}  // namespace

namespace {

TEST_F(FebbEnd, ACliffAlongTheNeighbouringEdgeIsMadeOnlyWhereThatEdgeGoesOnSmoothly)
{
    // S's end lies on the next halfedge of H's face, which turns off square
    // at the vertex: a cliff may run along it, but the edges are not tangent.
    give_ends(V, V + vector{0.001, 0.001, 0});
    HALFEDGE_s* K = BLE_next_he(H);
    S->end->he = K;
    S->fbb->type = BLE_degen_bound;
    BLE_boundary* fbb = S->fbb;
    bool options[9] = {};
    cvec point = S->fbb->last->end;
    // Establishes that the options do allow a cliff along K. Together with the tangency check
    // below, it leaves the square turn at the vertex as the reason for the refusal, and not a
    // cliff that was barred from the start.
    BLE__end_options(options, K, K, nullptr, &point, S, H, true, true, false);
    ASSERT_TRUE(options[BLE_opt_cliff_allowed]);
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, H);
    ASSERT_FALSE(BLE_he_tangents_parallel(K->other, H, std::fabs(BLE_he_side_range(&p, H, true, S)), true));

    S->vxt = 2;
    bool done = false;
    // The values handed in are the ones expected back, except for changed, which starts as true
    // and must come back false.
    int v = 2;
    BLE_segment* at = S;
    bool changed = true;
    const std::string missing = unavailable_in(
        [&] { changed = extend_fbb_for_febb(&done, &v, &at, H, nullptr, BLE_febb_end_side, 1); });
    EXPECT_TRUE(missing.empty()) << missing;
    EXPECT_FALSE(changed);
    EXPECT_FALSE(done);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(at, S);
    // From here on the segment itself is looked at: type, cliff, the fbb pointer and the end
    // halfedge must be as they were, since a refused cliff may not leave the pair half altered.
    EXPECT_EQ(S->vxt, 2);
    EXPECT_EQ(S->cliff, nullptr) << "the pair is not reset onto a cliff";
    EXPECT_EQ(S->fbb, fbb);
    EXPECT_EQ(S->end->he, K);
}

}  // namespace
