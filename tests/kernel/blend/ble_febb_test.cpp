// Blocks across the end of a blend on the fixture cube, one edge blended
// as a rolling ball and its segments given hand-built fbbs: a febb kept in
// its segment and answered again (a febb without xbb only gets its xbb),
// the narrow end of type 1, its two refusals, the end that closes on
// itself, the two intervals along consecutive edges, and the rewrite of an
// end whose fbbs meet the vertex on their face intersections.
#include "kernel/blend/ble.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/data/ds.h"
#include "kernel/geometry/qcu.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "tests/kernel/blend/blend_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class FebbEnd : public BlendCube {
protected:
    void SetUp() override
    {
        BlendCube::SetUp();
        if (HasFatalFailure()) return;
        FACE_s* F = faces[0];
        H = F->loop->halfedge;
        write_exact_rolling_ball(H->edge);
        BLE_parameters p{};
        BLE_he_blend_parameters(&p, H);
        R = BLE__he_record(H);
        ASSERT_NE(R, nullptr);
        ASSERT_NE(R->last, nullptr);
        S = R->last;
        ASSERT_NE(S->other, nullptr);
        V = H->vertex->point->pvec;
    }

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
    static BLE_interval* add_piece(BLE_boundary* fbb, FACE_s* face, vector a, vector b)
    {
        node* l = line(a, b);
        cvec ca{}, cb{};
        QCU_set_cvec(&ca, l, a, 0.0);
        QCU_set_cvec(&cb, l, b, BLE__snapped_length(b - a));
        return BLE_add_interval(fbb, &ca, &cb, nullptr, nullptr, BLE_in_face, nullptr, face, 0, false);
    }
    // S's fbb ends at A and its partner's starts at B, both short pieces
    // along the edge away from H's vertex.
    void give_ends(vector A, vector B)
    {
        const vector back = MAT_normalise(H->other->vertex->point->pvec - V);
        S->fbb = fbb_of(BLE__he_face(H), A + 0.002 * back, A);
        S->other->fbb = fbb_of(BLE__he_face(H->other), B, B + 0.002 * back);
    }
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
    // Runs the call, answering the routine that is not built yet, if any.
    static std::string unavailable_in(const std::function<void()>& call)
    {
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
    give_ends(A, A + vector{1e-7, 0, 0});
    S->end->tol = 1e-7;
    S->other->start->tol = 1e-7;
    BLE_boundary* febb = nullptr;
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
    ASSERT_EQ(R->first, S) << "one segment: it closes on itself";
    give_ends(V, V + vector{0.001, 0, 0});
    BLE_boundary* febb = nullptr;
    node* failure = nullptr;
    ASSERT_EQ(BLE_get_seg_febb(&febb, &failure, H, S), BLE_febb_ok);
    ASSERT_NE(febb, nullptr);
    EXPECT_EQ(febb->type, BLE_no_bound);
    EXPECT_EQ(febb->first, nullptr);
    EXPECT_EQ(S->vxt, 22) << "a closed blend keeps its type";
}

TEST_F(FebbEnd, AnEndCoveredByTwoEdgesRunsAlongThemOnTheirFaces)
{
    S->vxt = 30;
    HALFEDGE_s* K0 = H->forward->other;
    HALFEDGE_s* K1 = K0->forward;
    const vector A = K0->other->vertex->point->pvec;  // K0 runs from A to H's vertex
    const vector B = K1->vertex->point->pvec;         // K1 runs from H's vertex to B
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
        S->febb = S->xbb = nullptr;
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
        const BLE_interval* along[2] = {febb->first, febb->last};
        HALFEDGE_s* ks[2] = {K0, K1};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(along[i]->type, BLE_in_face);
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
        int kept_type;
    } cases[] = {
        // G's first interval is the one whose lower end is read.
        {"both ends on face intersections at the vertex", true, 1},
        {"G's first interval without face intersection", false, 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        S->febb = S->xbb = nullptr;
        S->vxt = 26;
        give_ends(V, V);
        S->end->tol = S->other->start->tol = 1e-7;
        // G of two intervals: only its last carries a face intersection
        // unless the case gives the first one too.
        BLE_interval* g_last =
            add_piece(S->other->fbb, BLE__he_face(H->other), S->other->fbb->last->end.pvec,
                      S->other->fbb->last->end.pvec + vector{0.001, 0.001, 0.001});
        g_last->imp = face_interval(nullptr, nullptr);
        S->fbb->last->imp = face_interval(nullptr, at);
        if (c.g_first_has_face_interval) S->other->fbb->first->imp = face_interval(at, nullptr);
        int status = 0;
        BLE_boundary* febb = nullptr;
        node* failure = nullptr;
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
