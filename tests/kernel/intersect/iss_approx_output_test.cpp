// Output of the approximation: the B-curve data of a chain, closed and
// periodic chains, and the pairing of SP-curve pieces cut at the breaks of
// both surfaces.
#include "tests/kernel/intersect/iss_approx_fixture.h"

#include <algorithm>
#include <vector>

namespace {
// A closed chain of four quadratic pairs around the unit circle in (u, v)
// of both surfaces, with 3-space points (u, v, 0). `kink` moves the first
// control vertex so that the chain turns a corner where it closes.
ISS_sgmnt_pair* circle_chain(bool kink)
{
    // Each control vertex is where the circle's tangents at the two corners meet, for example (1,
    // 1) between (1, 0) and (0, 1), so neighbouring pieces join smoothly. Moving the first one to
    // (0.5, 1) spoils this at (1, 0) and at (0, 1).
    const double corner[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    const double control[4][2] = {{kink ? 0.5 : 1.0, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    ISS_sgmnt_pair* first = nullptr;
    ISS_sgmnt_pair* previous = nullptr;
    for (int i = 0; i < 4; ++i) {
        // A pair made with 3 has start vertices of its own, which are filled in below; one made
        // with 2 is given the end vertices of the pair before it.
        ISS_sgmnt_pair* q = ISS__new_sgmnt_pair(previous == nullptr ? 3 : 2);
        // The index wraps, so the fourth pair ends at (1, 0) again. The chain closes by
        // coordinates only: its last end vertex and its first start vertex remain separate
        // objects.
        const int j = (i + 1) % 4;
        for (int k = 0; k < 2; ++k) {
            ISS_sgmnt* s = q->sgmnt[k];
            if (previous != nullptr) {
                // Neighbours share one vertex object, and its starts link must name the segment
                // that leaves from it. The 3-space vertices are joined in the same way below.
                s->start = previous->sgmnt[k]->end;
                s->start->starts = s;
            } else {
                s->start->u = corner[i][0], s->start->v = corner[i][1];
                s->start->point = {corner[i][0], corner[i][1], 0};
            }
            s->end->u = corner[j][0], s->end->v = corner[j][1];
            s->end->point = {corner[j][0], corner[j][1], 0};
            s->interior->u = control[i][0], s->interior->v = control[i][1];
        }
        if (previous != nullptr) {
            q->start = previous->end;
            q->start->starts = q;
            previous->next = q;
        } else {
            q->start->point = {1, 0, 0};
            first = q;
        }
        q->end->point = {corner[j][0], corner[j][1], 0};
        q->previous = previous;
        // No refinement has run on this chain, so the status and the deviation are set by hand.
        q->status = ISS_pair_valid;
        q->deviation = 0.0;
        previous = q;
    }
    // The tangents follow from the control polygon: (0.5, 1) - (1, 0) gives (-0.5, 1) with the
    // kink and (0, 1) without it. The last piece arrives along (1, 0) - (1, -1) = (0, 1), so the
    // two ends agree only without the kink.
    first->start->tangent = kink ? MAT_normalise({-0.5, 1, 0}) : vector{0, 1, 0};
    previous->end->tangent = {0, 1, 0};
    return first;
}

// The straight SP-curve from (0, 0) to (1, 0) over [0, 1] on the surface.
node* sp_line(const CNS_sp_surface_info* info)
{
    const double vertices[] = {0, 0, 1, 0};
    const double knots[] = {0, 1};
    // Multiplicity 2 at both ends gives four knots, which is two vertices plus order 2.
    const int mults[] = {2, 2};
    B_CURVE_s* b = nullptr;
    CNS_b_curve(&b, 1, 2, vertices, 2, knots, mults, false, 1, false, false, false, false, false, false, 2, false, 1,
                DS_temporary);
    SP_CURVE_s** pieces = nullptr;
    // A count other than one yields null, which the caller has to check.
    if (CNS_sp_from_b_curve(&pieces, b, info, DS_temporary) != 1) return nullptr;
    // The curve is taken out before the array that holds its pointer is freed; the curve itself
    // lives on.
    node* sp = reinterpret_cast<node*>(pieces[0]);
    DS_free(pieces);
    return sp;
}

// Pieces of the curve between the given parameters, in the given order.
ISS_sp_piece* pieces_of(node* curve, std::initializer_list<std::pair<double, double>> ranges)
{
    auto* out = static_cast<ISS_sp_piece*>(ISS__approx_alloc(int(sizeof(ISS_sp_piece) * ranges.size())));
    int i = 0;
    for (auto [a, b] : ranges) {
        out[i].start = static_cast<cvec*>(ISS__approx_alloc(sizeof(cvec)));
        out[i].end = static_cast<cvec*>(ISS__approx_alloc(sizeof(cvec)));
        // Both ends are evaluated on the same curve, so their t is the given parameter and the
        // pieces of one call share that curve.
        QCU_cvec_at_parm(out[i].start, nullptr, 0, a, curve);
        QCU_cvec_at_parm(out[i].end, nullptr, 0, b, curve);
        ++i;
    }
    return out;
}
}  // namespace

class ApproxOutput : public ApproxIntersection {
protected:
    void SetUp() override
    {
        ApproxIntersection::SetUp();
        if (HasFatalFailure()) return;
        // Both surfaces are the plane z = 0, so one set of (u, v) values describes the same points
        // on either.
        flat_1 = plane({0, 0, 0}, z_dir);
        flat_2 = plane({0, 0, 0}, z_dir);
    }
    node* flat_1 = nullptr;
    node* flat_2 = nullptr;
};

TEST_F(ApproxOutput, OneStraightSegmentGivesADegreeOneCurveWithDoubleEndKnots)
{
    DS_temp_scope frame;
    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    // The curve parameters of the 3-space vertices become the knots, here 0 and 1.
    pair->start->curve_parm = 0;
    pair->end->curve_parm = 1;
    for (int k = 0; k < 2; ++k) {
        pair->sgmnt[k]->start->u = 0, pair->sgmnt[k]->start->v = 0;
        pair->sgmnt[k]->end->u = 2, pair->sgmnt[k]->end->v = 1;
    }
    double vertices[8], knots[8];
    int mults[8], nv = 0, nk = 0;
    // The return value is the degree. Vertices are packed as u, v pairs, so vertices[2] below is
    // the u of the second one.
    EXPECT_EQ(ISS__SP_bspline_data(vertices, &nv, knots, mults, &nk, pair, 0, false), 1);
    ASSERT_EQ(nv, 2);
    ASSERT_EQ(nk, 2);
    EXPECT_EQ(mults[0], 2);
    EXPECT_EQ(mults[1], 2);
    EXPECT_EQ(knots[0], 0.0);
    EXPECT_EQ(knots[1], 1.0);
    EXPECT_EQ(vertices[2], 2.0);
}

TEST_F(ApproxOutput, AClosedChainIsPeriodicWhenItsEndTangentsAgreeAndClosedOtherwise)
{
    infos i(flat_1, flat_2);
    struct row {
        const char* name;
        bool kink;
        bool periodic;
    };
    const row rows[] = {
        {"agreeing end tangents give a periodic curve", false, true},
        {"a kink at the closing point gives a closed, non-periodic curve", true, false},
    };
    for (const row& w : rows) {
        // Each row builds its chain after its own mark and clears back to it at the end, so
        // nothing made in one row may be used in the next.
        node* mark = DS_temp_mark();
        ISS_approx_problem p{};
        p.tolerance = p.max_tolerance = 1e-4;
        const ISS_approx_control c{mark, 3, 0.75, true, 0, 1};
        // The piece count starts at -1 with null piece lists; the output call fills in both.
        ISS_SP_pair chain{nullptr, circle_chain(w.kink), -1, {nullptr, nullptr}};
        ASSERT_TRUE(ISS__output_SP_pair(&chain, &p, i.info, &c)) << w.name;
        ASSERT_GE(chain.piece_count, 1) << w.name;
        for (int k = 0; k < 2; ++k) {
            node* curve = chain.pieces[k][0].start->curve;
            ASSERT_EQ(DS_node_type(curve), SP_CURVE_nt) << w.name;
            const NURBS_CURVE_s* nurbs = reinterpret_cast<SP_CURVE_s*>(curve)->b_curve->nurbs;
            EXPECT_EQ(bool(nurbs->periodic), w.periodic) << w.name << ", surface " << k + 1;
            // The kink affects periodicity only: the curve still returns to its starting point, so
            // it is closed in both rows.
            EXPECT_TRUE(nurbs->closed) << w.name << ", surface " << k + 1;
            EXPECT_EQ(nurbs->degree, 2) << w.name;
        }
        DS_temp_clear(mark);
    }
}

// A permanent chain whose curve on the first surface is cut where that
// surface is not smooth (a class-0 line at u = 0.5, which the circle crosses
// twice) keeps one B-curve per piece: the B-curve made for the whole curve,
// which no piece holds, is deleted, not left in the part.
TEST_F(ApproxOutput, ACurveCutIntoPiecesKeepsNoBCurveOfTheWhole)
{
    infos i(flat_1, flat_2);
    QSU_discontinuity_t line{nullptr, 0.5, NULL_DOUBLE, 0.5, NULL_DOUBLE, 1, 0, 1};
    // The record borrows the address of a local variable here. It has to be detached at the end of
    // the test, before the destructor of i passes the record to CNS_free_surface_info.
    i.info[0].discontinuities = &line;
    i.info[0].n_discontinuities = 1;
    DS_nt_statistics_t before{}, made{}, freed{};
    // The count taken here is the baseline, so permanent B-curves that already exist do not
    // disturb the comparison.
    DS_nt_statistics_d(B_CURVE_nt, &before);
    node* mark = DS_temp_mark();
    ISS_approx_problem p{};
    p.tolerance = p.max_tolerance = 1e-4;
    // The curves are made permanent here, unlike in the other tests, because the statistics
    // compared below count permanent nodes.
    const ISS_approx_control c{mark, DS_permanent, 0.75, true, 0, 1};
    ISS_SP_pair chain{nullptr, circle_chain(false), -1, {nullptr, nullptr}};
    ASSERT_TRUE(ISS__output_SP_pair(&chain, &p, i.info, &c));
    ASSERT_GE(chain.piece_count, 2) << "cut at the line";
    std::vector<node*> curves;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < chain.piece_count; ++j) {
            node* curve = chain.pieces[k][j].start->curve;
            // Several pieces may lie on one curve. Each curve is kept once, so that the count is
            // right and no curve is deleted twice.
            if (std::find(curves.begin(), curves.end(), curve) == curves.end()) curves.push_back(curve);
        }
    DS_nt_statistics_d(B_CURVE_nt, &made);
    EXPECT_EQ(made.permanent_nodes, before.permanent_nodes + static_cast<int>(curves.size()))
        << "one B-curve for each SP-curve made";
    // Clearing to the mark does not remove permanent nodes, so the curves are deleted one by one.
    // The count must then be back at the baseline, which shows that each B-curve went with its
    // SP-curve.
    for (node* curve : curves) GDS_delete_node(curve);
    DS_temp_clear(mark);
    DS_nt_statistics_d(B_CURVE_nt, &freed);
    EXPECT_EQ(freed.permanent_nodes, before.permanent_nodes);
    i.info[0].discontinuities = nullptr;
    i.info[0].n_discontinuities = 0;
}

TEST_F(ApproxOutput, PiecesAreCutAtTheBreaksOfBothSurfacesAndPairedOff)
{
    infos i(flat_1, flat_2);
    node* mark = DS_temp_mark();
    const ISS_approx_control c{mark, 3, 0.75, true, 0, 1};
    node* curve_1 = sp_line(&i.info[0]);
    node* curve_2 = sp_line(&i.info[1]);
    ASSERT_NE(curve_1, nullptr);
    ASSERT_NE(curve_2, nullptr);
    struct row {
        const char* name;
        std::initializer_list<std::pair<double, double>> own_2;
        int count_2;
        int paired;
    };
    // Surface 1 is cut at 0.4 in each row, which is 0.6 on surface 2. In the second row the cut of
    // surface 2 differs from that by 1e-13 and merges with it. In the third, its cut at 0.3 stands
    // for 0.7 on surface 1, so the stretches are 0 to 0.4, 0.4 to 0.7 and 0.7 to 1.
    const row rows[] = {
        {"surface 1 split once, surface 2 whole", {{0, 1}}, 1, 2},
        {"breaks within the angular precision are one", {{0, 0.6 + 1e-13}, {0.6 + 1e-13, 1}}, 2, 2},
        {"surface 2 pieces given in increasing order are ordered first", {{0, 0.3}, {0.3, 1}}, 2, 3},
    };
    for (const row& w : rows) {
        ISS_SP_pair chain{nullptr, nullptr, -1, {pieces_of(curve_1, {{0, 0.4}, {0.4, 1}}), pieces_of(curve_2, w.own_2)}};
        ASSERT_TRUE(ISS__split_and_pair_off_SPs(&chain, 2, w.count_2, &c)) << w.name;
        ASSERT_EQ(chain.piece_count, w.paired) << w.name;
        for (int k = 0; k < chain.piece_count; ++k) {
            // The k-th pieces cover the same stretch: surface 2's run the
            // other way, own parameter t standing for 1 - t.
            const double s1 = chain.pieces[0][k].start->t, e1 = chain.pieces[0][k].end->t;
            const double s2 = chain.pieces[1][k].start->t, e2 = chain.pieces[1][k].end->t;
            // In the first row, piece 0 covers 0 to 0.4 on surface 1 and 0.6 to 1 on surface 2: 0
            // = 1 - 1 and 0.4 = 1 - 0.6.
            EXPECT_NEAR(s1, 1.0 - e2, 1e-12) << w.name << ", piece " << k;
            EXPECT_NEAR(e1, 1.0 - s2, 1e-12) << w.name << ", piece " << k;
            EXPECT_LT(s1, e1) << w.name << ", piece " << k;
        }
        EXPECT_NEAR(chain.pieces[0][0].end->t, w.paired == 2 ? 0.4 : 0.4, 1e-12) << w.name;
    }
    DS_temp_clear(mark);
}
