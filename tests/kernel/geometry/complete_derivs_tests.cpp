// Numerical completion of surface derivatives: restores null entries of
// orders up to (2, 2) by finite differences, chooses one-sided differences
// at the edges of a bounded parameter box, and never touches an entry
// that is already set.
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Z{0, 0, 1};

node* as_node(void* p) { return static_cast<node*>(p); }

// The bilinear patch z = u v over [0, 1] x [0, 1].
node* bilinear()
{
    const double vertices[] = {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, vertices, 2, 2, knots, knots, mults, mults, false, false,
                                                false, false, false, 3, '+', DS_temporary));
}

// The gap relative to the largest entry of the exact array.
double relative_gap(vector got, vector want, const vector* exact, int n)
{
    double scale = 0.0;
    for (int k = 0; k < n; ++k) scale = std::max(scale, std::sqrt(dot(exact[k], exact[k])));
    return gap(got, want) / scale;
}

}  // namespace

TEST_F(Evaluation, CompletionRestoresTorusEntriesUpToOrdersTwoTwo)
{
    node* torus = as_node(GDS_create_torus({1, 2, 3}, Z, 5.0, 1.5, '+', DS_temporary, X));
    // Points well inside the v range [-pi, pi]: central differences.
    for (const auto& [u, v] : {std::pair{0.4, 1.1}, std::pair{2.9, -2.5}}) {
        vector exact[9], filled[9];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, exact, 2, 2, u, v, torus, false, false), 0);
        for (int k = 0; k < 9; ++k) filled[k] = k == 0 ? exact[0] : null_vector;
        QSU__complete_derivatives(filled, 2, 2, u, v, torus, false);
        for (int k = 1; k < 9; ++k)
            EXPECT_LE(relative_gap(filled[k], exact[k], exact, 9), 1e-5)
                << "entry (" << k % 3 << ", " << k / 3 << ") at (" << u << ", " << v << ")";
    }
}

TEST_F(Evaluation, CompletionOfTheBilinearMixedDerivativeForEveryDifferenceType)
{
    node* patch = bilinear();
    struct where {
        const char* name;
        double u, v;
    };
    const std::vector<where> places = {
        {"middle: central", 0.5, 0.5},   {"low corner: forward both", 0.0, 0.0},
        {"high corner: backward both", 1.0, 1.0}, {"high u, low v: backward u, forward v", 1.0, 0.0},
        {"low u, high v: forward u, backward v", 0.0, 1.0},
    };
    for (const where& w : places) {
        vector d[4];
        svec s{};
        ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 1, w.u, w.v, patch, false, false), 0) << w.name;
        d[3] = null_vector;
        QSU__complete_derivatives(d, 1, 1, w.u, w.v, patch, false);
        EXPECT_NEAR(d[3].x, 0.0, 1e-9) << w.name;
        EXPECT_NEAR(d[3].y, 0.0, 1e-9) << w.name;
        EXPECT_NEAR(d[3].z, 1.0, 1e-9) << w.name;
    }
}

namespace {

// True when the two arrays hold the same bits.
bool same_bits(const vector* a, const vector* b, int n)
{
    for (int k = 0; k < n; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

}  // namespace

TEST_F(Evaluation, CompletionLeavesSetEntriesAlone)
{
    node* torus = as_node(GDS_create_torus({0, 0, 0}, Z, 3.0, 1.0, '+', DS_temporary, X));
    vector exact[9], copy[9];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, exact, 2, 2, 0.3, 0.7, torus, false, false), 0);
    std::copy(exact, exact + 9, copy);
    // A surface that cannot be evaluated: any sampling would turn entries
    // null, so an unchanged array shows no evaluation was attempted.
    QSU__complete_derivatives(copy, 2, 2, 0.3, 0.7, nullptr, false);
    EXPECT_TRUE(same_bits(copy, exact, 9));

    // Orders beyond two stay null; the rest is filled.
    vector big[16];
    ASSERT_EQ(QSU_svec_at_parms(&s, big, 3, 3, 0.3, 0.7, torus, false, false), 0);
    for (int k = 1; k < 16; ++k) big[k] = null_vector;
    QSU__complete_derivatives(big, 3, 3, 0.3, 0.7, torus, false);
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 3; ++i) {
            const bool beyond = i > 2 || j > 2;
            EXPECT_EQ(vector_is_null(big[j * 4 + i]), beyond) << "entry (" << i << ", " << j << ")";
        }
}

TEST_F(Evaluation, CompletionThroughTheEvaluatorFillsTriangularArrays)
{
    // The evaluator completes only when asked and both orders are positive;
    // a triangular array of order 2 on the bilinear patch gets its mixed
    // entry back from the B-surface itself (nothing null), and the same
    // array with a failed sample stays null.
    node* patch = bilinear();
    vector d[6];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, d, 2, 2, 0.25, 0.75, patch, true, true), 0);
    EXPECT_NEAR(d[4].z, 1.0, 1e-12) << "the mixed entry (1, 1) of the triangle";
    d[4] = null_vector;
    QSU__complete_derivatives(d, 2, 2, 0.25, 0.75, patch, true);
    EXPECT_NEAR(d[4].z, 1.0, 1e-9);
    EXPECT_NEAR(d[4].x, 0.0, 1e-9);
}

TEST_F(Evaluation, CompletionOnAPlaneUsesBackwardDifferences)
{
    // A plane is unbounded both ways: the step is 0.001 and the stored null
    // high ends make both differences backward, exact for a plane.
    node* plane = as_node(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    vector d[4];
    svec s{};
    ASSERT_EQ(QSU_svec_at_parms(&s, d, 1, 1, 2.0, -3.0, plane, false, false), 0);
    const vector exact_u = d[1], exact_v = d[2];
    d[1] = d[2] = d[3] = null_vector;
    QSU__complete_derivatives(d, 1, 1, 2.0, -3.0, plane, false);
    EXPECT_LE(gap(d[1], exact_u), 1e-9);
    EXPECT_LE(gap(d[2], exact_v), 1e-9);
    EXPECT_EQ(d[3].x, 0.0) << "equal samples cancel exactly";
    EXPECT_EQ(d[3].y, 0.0);
    EXPECT_EQ(d[3].z, 0.0);
}
