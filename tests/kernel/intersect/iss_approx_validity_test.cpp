// Validity of segment pairs and the shaping of their control vertices.
#include "tests/kernel/intersect/iss_approx_fixture.h"

namespace {
// A straight pair: segment 1 from (0, 0) to (1, 0), segment 2 shifted by
// `shift` in u.
ISS_sgmnt_pair* straight_pair(double shift)
{
    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    for (int k = 0; k < 2; ++k) {
        const double s = k == 0 ? 0.0 : shift;
        ISS_sgmnt* g = pair->sgmnt[k];
        g->start->u = s, g->start->v = 0;
        g->end->u = 1 + s, g->end->v = 0;
    }
    pair->status = ISS_pair_shaped;
    return pair;
}
}  // namespace

class ApproxValidity : public ApproxIntersection {
protected:
    void SetUp() override
    {
        ApproxIntersection::SetUp();
        if (HasFatalFailure()) return;
        low = plane({0, 0, 0}, z_dir);
        high = plane({0, 0, 2e-4}, z_dir);
    }
    ISS_approx_problem problem(double tol, double max_tol)
    {
        ISS_approx_problem p{};
        p.tolerance = tol;
        p.max_tolerance = max_tol;
        return p;
    }
    node* low = nullptr;
    node* high = nullptr;
};

TEST_F(ApproxValidity, ImagesAConstantTwiceTheToleranceApartAreInvalidWithThatDeviation)
{
    infos i(low, high);
    DS_temp_scope frame;
    ISS_approx_problem p = problem(1e-4, 1e-3);
    for (bool closest : {true, false}) {
        const ISS_approx_control c{nullptr, 3, 0.75, closest, 0, 1};
        ISS_sgmnt_pair* pair = straight_pair(0.0);
        EXPECT_EQ(ISS__sgmnt_pair_validity(pair, &p, i.info, &c), ISS_pair_invalid) << closest;
        EXPECT_NEAR(pair->deviation, 2e-4, 1e-12) << closest;
        EXPECT_NE(pair->worst_parm, NULL_DOUBLE);
    }
    // Within a looser tolerance the same pair is valid.
    ISS_approx_problem loose = problem(3e-4, 3e-4);
    const ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    ISS_sgmnt_pair* pair = straight_pair(0.0);
    EXPECT_EQ(ISS__sgmnt_pair_validity(pair, &loose, i.info, &c), ISS_pair_valid);
    EXPECT_NEAR(pair->deviation, 2e-4, 1e-12);
}

TEST_F(ApproxValidity, ImagesShiftedAlongTheCurveCountTheirSidewaysDistance)
{
    infos i(low, high);
    DS_temp_scope frame;
    ISS_approx_problem p = problem(1e-4, 1.0);
    const ISS_approx_control c{nullptr, 3, 0.75, false, 0, 1};
    ISS_sgmnt_pair* pair = straight_pair(30e-4);
    EXPECT_EQ(ISS__sgmnt_pair_validity(pair, &p, i.info, &c), ISS_pair_invalid);
    EXPECT_NEAR(pair->deviation, 2e-4, 1e-10) << "the shift along the curve does not count";
}

TEST_F(ApproxValidity, SettledAndWaitingPairsAreNotSampled)
{
    infos i(low, high);
    DS_temp_scope frame;
    ISS_approx_problem p = problem(1e-4, 1e-3);
    const ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    ISS_sgmnt_pair* valid = straight_pair(0.0);
    valid->status = ISS_pair_valid;
    valid->deviation = 0.5;
    EXPECT_EQ(ISS__sgmnt_pair_validity(valid, &p, i.info, &c), ISS_pair_valid);
    EXPECT_EQ(valid->deviation, 0.5) << "a valid pair keeps its deviation";

    ISS_sgmnt_pair* waiting = straight_pair(0.0);
    ISS_sgmnt_pair* neighbour = straight_pair(0.0);
    waiting->status = ISS_pair_unshaped;
    waiting->next = neighbour;
    waiting->deviation = 0.5;
    EXPECT_EQ(ISS__sgmnt_pair_validity(waiting, &p, i.info, &c), ISS_pair_unshaped);
    EXPECT_EQ(waiting->deviation, 0.5) << "a pair waiting for its shape is not validated";

    ISS_sgmnt_pair* lone = straight_pair(0.0);
    lone->status = ISS_pair_unshaped;
    EXPECT_EQ(ISS__sgmnt_pair_validity(lone, &p, i.info, &c), ISS_pair_invalid) << "a lone pair is validated";

    ISS_sgmnt_pair* rubbish = straight_pair(0.0);
    rubbish->status = 7;
    EXPECT_EQ(ISS__sgmnt_pair_validity(rubbish, &p, i.info, &c), ISS_pair_new);
}

TEST_F(ApproxValidity, StallCounterCountsRepeatedDeviations)
{
    DS_temp_scope frame;
    ISS_sgmnt_pair* pair = straight_pair(0.0);
    pair->status = ISS_pair_invalid;
    pair->deviation = 2e-4;
    ISS__note_stall(pair, 2e-4);
    EXPECT_FALSE(ISS__stalled(pair));
    ISS__note_stall(pair, 2e-4 + 1e-12);
    EXPECT_TRUE(ISS__stalled(pair)) << "two repeats in a row";
    ISS__note_stall(pair, 3e-4);
    EXPECT_FALSE(ISS__stalled(pair)) << "a changed deviation resets the counter";
    EXPECT_EQ(pair->stall, NULL_INT);
}

TEST_F(ApproxValidity, QuadraticControlVertexWhereTheEndTangentLinesMeet)
{
    DS_temp_scope frame;
    const double r = std::sqrt(0.5);
    struct row {
        const char* name;
        ISS_v2 ts;
        ISS_v2 te;
        bool built;
        ISS_v2 control;
    };
    const row rows[] = {
        {"tangents along the chord give its midpoint", {1, 0}, {1, 0}, true, {0.5, 0}},
        {"opposite tangents along the chord give none", {1, 0}, {-1, 0}, false, {}},
        {"tangent lines meeting behind the start give none", {-r, r}, {r, r}, false, {}},
        {"tangent lines meeting ahead of the start", {r, r}, {r, -r}, true, {0.5, 0.5}},
    };
    for (const row& w : rows) {
        ISS_sgmnt_pair* pair = straight_pair(0.0);
        ISS_sgmnt* s = pair->sgmnt[0];
        s->start->du = w.ts.u, s->start->dv = w.ts.v;
        s->end->du = w.te.u, s->end->dv = w.te.v;
        ISS_v2 cv{NULL_DOUBLE, NULL_DOUBLE};
        EXPECT_EQ(ISS__quadratic_control_vrtx(&cv, s), w.built) << w.name;
        if (!w.built) continue;
        EXPECT_NEAR(cv.u, w.control.u, 1e-12) << w.name;
        EXPECT_NEAR(cv.v, w.control.v, 1e-12) << w.name;
    }
}

TEST_F(ApproxValidity, CentralTangentAtAChainEndMirrorsTheNeighboursTangentAboutTheChord)
{
    // One pair from (0, 0) to (1, 1): each end vertex has only the other as
    // neighbour. The estimate is that of a circular arc: the neighbour's
    // tangent mirrored about the chord, or the chord itself running in
    // curve order when the neighbour has none.
    DS_temp_scope frame;
    const struct {
        bool at_start;
        double du, dv;  // the neighbour's tangent (null for none)
        double want_u, want_v;
    } rows[] = {
        {true, 0, 1, 1, 0},
        {false, 1, 0, 0, 1},
        // An arc leaving against the chord arrives against it too.
        {false, -1, 0, 0, -1},
        {false, NULL_DOUBLE, NULL_DOUBLE, std::sqrt(0.5), std::sqrt(0.5)},
        {true, NULL_DOUBLE, NULL_DOUBLE, std::sqrt(0.5), std::sqrt(0.5)},
    };
    for (const auto& row : rows) {
        ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
        ISS_sgmnt* g = pair->sgmnt[0];
        ISS_vrtx* v = row.at_start ? g->start : g->end;
        ISS_vrtx* neighbour = row.at_start ? g->end : g->start;
        set_vrtx(v, row.at_start ? 0 : 1, row.at_start ? 0 : 1, null_vector);
        set_vrtx(neighbour, row.at_start ? 1 : 0, row.at_start ? 1 : 0, null_vector, row.du, row.dv, 2);
        const ISS_v2 t = ISS__vrtx_central_tangent(v);
        EXPECT_NEAR(t.u, row.want_u, 1e-12) << row.at_start << " " << row.du;
        EXPECT_NEAR(t.v, row.want_v, 1e-12) << row.at_start << " " << row.du;
    }
}

TEST_F(ApproxValidity, AFreeEndTangentIsTheFarTangentMirroredWhicheverWayItRuns)
{
    // A lone pair from (0, 0) to (1, 1) whose end vertex has no tangent: in
    // mode 0 it is estimated as for a circular arc from the start, or along
    // the chord in curve order when the start has no tangent either.
    infos i(low, low);
    DS_temp_scope frame;
    ISS_approx_problem p = problem(1e-4, 1e-3);
    const ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    const double r = std::sqrt(0.5);
    const struct {
        const char* name;
        double du, dv;  // the start's tangent (null for none)
        double want_u, want_v;
    } rows[] = {
        {"an arc leaving along u arrives along v", 1, 0, 0, 1},
        {"an arc leaving against the chord arrives against it", -1, 0, 0, -1},
        {"without a start tangent the chord runs forward", NULL_DOUBLE, NULL_DOUBLE, r, r},
    };
    for (const auto& row : rows) {
        ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
        ISS_sgmnt* g = pair->sgmnt[0];
        set_vrtx(g->start, 0, 0, null_vector, row.du, row.dv, row.du == NULL_DOUBLE ? -1 : 3);
        set_vrtx(g->end, 1, 1, null_vector);
        ISS_sgmnt* h = pair->sgmnt[1];
        set_vrtx(h->start, 0, 0, null_vector, 1, 1, 3);
        set_vrtx(h->end, 1, 1, null_vector, 1, 1, 3);
        // Without a start tangent the start takes the chord first, and the
        // end mirrors that.
        ASSERT_TRUE(ISS__end_tangents(pair, &p, i.info, &c, 0, 0)) << row.name;
        EXPECT_EQ(g->end->tangent_status, 1) << row.name;
        EXPECT_NEAR(g->end->du, row.want_u, 1e-12) << row.name;
        EXPECT_NEAR(g->end->dv, row.want_v, 1e-12) << row.name;
    }
}

TEST_F(ApproxValidity, ShapingMarksAPairWithoutControlVertexUnshapeableAndReshapesItsNeighbour)
{
    infos i(low, low);
    DS_temp_scope frame;
    ISS_approx_problem p = problem(1e-4, 1e-3);
    const ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    // Two pairs along u: A from 0 to 1, B from 1 to 2. A is valid and its
    // end carries no tangent; shaping B gives the shared vertex one, so A
    // must be shaped again.
    ISS_sgmnt_pair* a = ISS__new_sgmnt_pair(3);
    ISS_sgmnt_pair* b = ISS__new_sgmnt_pair(0);
    ISS_vrtx_pair* shared = static_cast<ISS_vrtx_pair*>(ISS__approx_alloc(sizeof(ISS_vrtx_pair)));
    ISS_sgmnt_pair* end_owner = ISS__new_sgmnt_pair(2);
    a->next = b;
    b->previous = a;
    b->end = end_owner->end;
    b->start = a->end;
    for (int k = 0; k < 2; ++k) {
        ISS__fresh_vrtx(&shared->v[k]);
        a->sgmnt[k]->end = &shared->v[k];
        b->sgmnt[k]->start = &shared->v[k];
        b->sgmnt[k]->end = end_owner->sgmnt[k]->end;
        set_vrtx(a->sgmnt[k]->start, 0, 0, {0, 0, 0}, 1, 0, 3);
        set_vrtx(&shared->v[k], 1, 0, {1, 0, 0});
        set_vrtx(b->sgmnt[k]->end, 2, 0, {2, 0, 0}, 1, 0, 3);
    }
    a->start->point = {0, 0, 0};
    a->end->point = {1, 0, 0};
    b->end->point = {2, 0, 0};
    a->status = ISS_pair_valid;
    b->status = ISS_pair_unshaped;
    EXPECT_EQ(ISS__shape_sgmnt_pair(b, &p, i.info, &c, 0, 0), 2);
    EXPECT_EQ(b->status, ISS_pair_shaped);
    EXPECT_EQ(a->status, ISS_pair_shaped) << "the neighbour sharing the new tangent is shaped again";
    EXPECT_NEAR(a->sgmnt[0]->interior->u, 0.5, 1e-12);

    // An end tangent turned back along the chord leaves segment 2 without
    // a control vertex.
    b->status = ISS_pair_unshaped;
    b->sgmnt[1]->end->du = -1;
    EXPECT_EQ(ISS__shape_sgmnt_pair(b, &p, i.info, &c, 0, 0), 1);
    EXPECT_EQ(b->status, ISS_pair_unshapeable);
    EXPECT_FALSE(ISS__has_interior(b->sgmnt[1]));
}

TEST_F(ApproxValidity, DisagreeingSurfaceTangentsAtAJointAreReplacedFromTheChord)
{
    infos i(low, low);
    DS_temp_scope frame;
    ISS_approx_problem p = problem(1e-4, 1e-3);
    const ISS_approx_control c{nullptr, 3, 0.75, true, 0, 1};
    ISS_sgmnt_pair* pair = ISS__new_sgmnt_pair(3);
    pair->start->point = {0, 0, 0};
    pair->end->point = {1, 0, 0};
    // Surface 1 runs along u, surface 2 starts off along v: 90 degrees
    // apart in 3-space, cosine 0.
    for (int k = 0; k < 2; ++k) {
        set_vrtx(pair->sgmnt[k]->start, 0, 0, {0, 0, 0}, k == 0 ? 1 : 0, k == 0 ? 0 : 1, k == 0 ? 1 : 3);
        set_vrtx(pair->sgmnt[k]->end, 1, 0, {1, 0, 0}, 1, 0, 3);
    }
    // The start joint in mode 1: surface 1's estimate is re-made along the
    // chord, surface 2 keeps its 3-space tangent along v until the two are
    // compared.
    ASSERT_TRUE(ISS__end_tangents(pair, &p, i.info, &c, 1, 0));
    const ISS_vrtx* v2 = pair->sgmnt[1]->start;
    EXPECT_NEAR(std::fabs(v2->du), 1.0, 1e-9) << "surface 2's start tangent follows the chord";
    EXPECT_NEAR(v2->dv, 0.0, 1e-9);
}
