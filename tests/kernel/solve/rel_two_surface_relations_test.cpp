// The two-surface relations: their Jacobians against central differences
// of their own residues, the holding of a collapsing unknown, the
// boundary evaluator of two parametric surfaces, the checkers' tolerances
// (a silhouette judged alike however fast its patch's parameters run) and
// the field direction of a parametric surface.
#include "kernel/maths/mat.h"
#include "tests/kernel/maths/report_capture.h"
#include "tests/kernel/solve/two_surface_fixture.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace two_surface;

// Evaluates a relation at x into a fresh workspace and header.
struct evaluation {
    REL_eval_set set{};
    REL_gen_header header{};
    REL_gen_workspace ws{};
    // Starts as a failure, so an evaluation that never got as far as `evals` cannot pass for a
    // success.
    REL_external answer = REL_fail;
    // A private copy of the start, since `evals` takes it non-const; run_checker later hands this
    // same array to the checker.
    double x[REL_max_unknowns] = {};

    evaluation(int type, node** geometry, void* relation_data, const double* start, int degree)
    {
        // Must come first: it fills in the `header.unknowns` that bounds the copy below and the
        // `set.evals` called at the end.
        EXPECT_TRUE(REL_gen_setup_external(&set, &header, type));
        REL_init_gen_workspace(&ws);
        // Only as many values as the relation has unknowns are read, so a case may pass an array
        // of four to a relation of two, as the tables below do.
        std::copy(start, start + header.unknowns, x);
        answer = set.evals(&ws, &header, x, geometry, relation_data, degree);
    }
};

}  // namespace

// The bicubic `patch` is entity 1 throughout and each case supplies entity 0. Relations whose rows
// are all true derivatives go through expect_exact_jacobian; the loose silhouette relation is
// differenced by hand because only part of its matrix can be compared.
TEST_F(Solving, TwoSurfaceJacobiansMatchTheirResidues)
{
    node* patch = bicubic();
    node* other = bicubic(0.5);
    node* tilted = plane({0, 0, 0.1}, {0.2, 0.3, 1});
    node* ball = sphere({0.2, -0.1, 1.2}, 1.1);
    // The flag decides how the vector is read: false makes it an eye point, true a direction of
    // view from infinity.
    node* from_point = silhouette(patch, false, {3, -2, 4});
    node* from_infinity = silhouette(patch, true, {0.3, -0.5, 0.8});
    const vector Q{0.3, 0.2, 0.5}, N{0.3, -0.2, 0.9};
    struct jacobian_case {
        const char* name;
        int type;
        node* first;
        double x[4];
    } cases[] = {
        {"plane, bicubic (relation 5)", REL_rel_impl_parm_ortho, tilted, {0.4, 0.55}},
        {"sphere, bicubic (relation 5)", REL_rel_impl_parm_ortho, ball, {0.35, 0.6}},
        {"silhouette from a point (relation 7)", REL_rel_silh_parm_ortho, from_point, {0.4, 0.55}},
        {"silhouette from infinity (relation 7)", REL_rel_silh_parm_ortho, from_infinity, {0.6, 0.3}},
        {"silhouette from a point, row 0 (relation 6)", REL_rel_silh_parm_loose, from_point, {0.4, 0.55}},
        {"silhouette from infinity, row 0 (relation 6)", REL_rel_silh_parm_loose, from_infinity, {0.6, 0.3}},
        {"two bicubics (relation 8)", REL_rel_parm_parm_ortho, other, {0.45, 0.6, 0.5, 0.55}},
        {"plane, bicubic (relation 9)", REL_rel_impl_parm_in_plane, tilted, {0.4, 0.55}},
        {"sphere, bicubic (relation 9)", REL_rel_impl_parm_in_plane, ball, {0.35, 0.6}},
        {"silhouette from a point (relation 10)", REL_rel_silh_parm_in_plane, from_point, {0.4, 0.55}},
        {"silhouette from infinity (relation 10)", REL_rel_silh_parm_in_plane, from_infinity, {0.6, 0.3}},
        {"two bicubics (relation 11)", REL_rel_parm_parm_in_plane, other, {0.45, 0.6, 0.5, 0.55}},
    };
    for (const jacobian_case& c : cases) {
        SCOPED_TRACE(c.name);
        request q = make_request(c.first, patch, Q, N);
        node* geometry[REL_max_entities] = {c.first, patch, nullptr};
        if (c.type == REL_rel_silh_parm_loose) {
            // Its second row is no derivative of anything: only row 0 counts.
            evaluation e(c.type, geometry, q.records, c.x, REL_first);
            ASSERT_EQ(e.answer, REL_proceed_normally);
            // One unknown is moved at a time, the other staying at the start. For x = (0.4, 0.55)
            // and j = 0 the residue is taken at u = 0.400001 and 0.399999 and the difference
            // divided by 2e-6, the distance between them.
            for (int j = 0; j < 2; ++j) {
                double a[2] = {c.x[0], c.x[1]}, b[2] = {c.x[0], c.x[1]};
                a[j] += 1e-6;
                b[j] -= 1e-6;
                const double numeric = (relation_residues(c.type, geometry, q.records, a)[0] -
                                        relation_residues(c.type, geometry, q.records, b)[0]) /
                                       2e-6;
                // The tolerance is relative for large derivatives and absolute for small ones: a
                // slope of 50 may be out by 5e-5, a slope of 0.01 by 1e-6.
                EXPECT_NEAR(numeric, e.ws.jacobian[j], 1e-6 * std::max(1.0, std::fabs(numeric))) << j;
            }
            // Row 1 is (Jv, -Ju) with residue 0, perpendicular to row 0 = (Ju, Jv). It closes a
            // system of one condition in two unknowns: the linear step then lies along the
            // gradient (Ju, Jv), the shortest move in parameters that meets row 0.
            EXPECT_EQ(e.ws.residues[1], 0.0);
            EXPECT_EQ(e.ws.jacobian[2], e.ws.jacobian[1]);
            EXPECT_EQ(e.ws.jacobian[3], -e.ws.jacobian[0]);
            continue;
        }
        expect_exact_jacobian(c.type, geometry, q.records, c.x);
    }
}

// Two halves of one rule. An unknown whose tangent vanishes while the other does not is held and
// loses its column; where both tangents are tiny but comparable, no unknown may be held.
TEST_F(Solving, ACollapsingUnknownIsHeldAndShortTangentsTogetherAreNot)
{
    // The sphere octant's u collapses at the pole v = 1.
    node* octant = as_node(unit_sphere_octant());
    node* tilted = plane({0, 0, 0.9}, {0.1, 0.2, 1});
    request q = make_request(tilted, octant, {0.2, 0.1, 1.1}, {0, 1, 0});
    for (int type : {int(REL_rel_impl_parm_ortho), int(REL_rel_impl_parm_in_plane)}) {
        SCOPED_TRACE(type);
        node* geometry[REL_max_entities] = {tilted, octant, nullptr};
        const double x[2] = {0.3, 1.0};
        evaluation e(type, geometry, q.records, x, REL_first);
        ASSERT_EQ(e.answer, REL_proceed_normally);
        // Two unknowns less the held one. This count is also the stride of the Jacobian, so with
        // one column left row 1 starts at entry 1, not at entry 2.
        EXPECT_EQ(e.header.free_unknowns, 1);
        EXPECT_TRUE(e.header.held[0]);
        EXPECT_FALSE(e.header.held[1]);
        EXPECT_TRUE(e.header.some_held);
        // The single column is the v derivative (stride 1): row 0 is G . Sv.
        const double below[2] = {0.3, 1.0 - 1e-6};
        // One-sided, from v = 1 - 1e-6 up to the pole, so the error is of first order in the step;
        // hence the tolerance of 1e-4, looser than that of the central differences above.
        const double numeric = (e.ws.residues[0] - relation_residues(type, geometry, q.records, below)[0]) / 1e-6;
        EXPECT_NEAR(e.ws.jacobian[0], numeric, 1e-4);
    }

    // A patch a thousandth of RES_linear across: both tangents short,
    // nothing held.
    const double s = 1e-11;
    // The edges are s or s times root two long, so neither tangent is short beside the other. A
    // rule that held any tangent below RES_linear would hold unknowns here and fail the checks.
    node* speck = bilinear({0, 0, 0}, {0, s, 0}, {s, 0, s}, {s, s, s});
    node* speck2 = bilinear({0, 0, 0}, {s, 0, 0}, {0, s, s}, {s, s, 0});
    node* flat = plane({0, 0, 0}, {0, 0, 1});
    struct short_case {
        int type;
        node* first;
        int unknowns;
    } cases[] = {{REL_rel_impl_parm_ortho, flat, 2},
                 {REL_rel_impl_parm_in_plane, flat, 2},
                 {REL_rel_parm_parm_ortho, speck2, 4},
                 {REL_rel_parm_parm_in_plane, speck2, 4}};
    for (const short_case& c : cases) {
        SCOPED_TRACE(c.type);
        // Q lies far from the speck, which does not matter: only the header's account of held
        // unknowns is examined, not convergence.
        request tiny = make_request(c.first, speck, {1, 1, 1}, {0, 1, 0});
        node* geometry[REL_max_entities] = {c.first, speck, nullptr};
        const double x[4] = {0.5, 0.5, 0.5, 0.5};
        evaluation e(c.type, geometry, tiny.records, x, REL_first);
        ASSERT_EQ(e.answer, REL_proceed_normally);
        EXPECT_EQ(e.header.free_unknowns, c.unknowns);
        EXPECT_FALSE(e.header.some_held);
        for (int i = 0; i < c.unknowns; ++i) EXPECT_FALSE(e.header.held[i]) << i;
    }
}

namespace {

// Counts calls of failing_evals, which shows that the wrapper did consult the inner relation and
// did not arrive at REL_fail by itself.
int bdry_calls = 0;

// A held relation that writes the row and residue its wrapper must replace
// and then fails.
REL_external failing_evals(REL_gen_workspace* ws, REL_gen_header* header, double*, node**, void*, int)
{
    ++bdry_calls;
    header->free_unknowns = header->unknowns;
    // 9.0 is neither the 0.0 nor the 1.0 expected in the pinned row, so an entry the wrapper left
    // alone would show.
    for (int i = 0; i < header->equations * header->unknowns; ++i) ws->jacobian[i] = 9.0;
    for (int i = 0; i < header->equations; ++i) ws->residues[i] = 9.0;
    return REL_fail;
}

}  // namespace

// The wrapper replaces the last equation by one that pins a single unknown, here number 2, the
// cylinder's u. This must happen after the inner relation has written its rows, and also when that
// relation fails, with its answer passed on unchanged.
TEST_F(Solving, TheBoundaryEvaluatorPinsTheHeldUnknownWhateverTheRelationAnswers)
{
    node* cylinder = quarter_cylinder();
    node* flat_b = b_plane(0.25);
    request q = make_request(flat_b, cylinder, {2, 1, 0.7});
    node* geometry[REL_max_entities] = {flat_b, cylinder, nullptr};

    REL_eval_set held{};
    REL_gen_header header{};
    ASSERT_TRUE(REL_gen_setup_external(&held, &header, REL_rel_parm_parm_ortho));
    // Copied after the set-up, so the two sets differ in nothing but the evaluator.
    REL_eval_set failing = held;
    failing.evals = failing_evals;
    for (REL_eval_set* set : {&held, &failing}) {
        REL_bdry_rel_data data{set, q.records, {0, 0, 1, 0, 0, 0}, 2, 0};
        REL_gen_workspace ws;
        REL_init_gen_workspace(&ws);
        double x[4] = {0.7, 0.62, 0.5, 0.6};
        const REL_external answer = REL_parm_parm_bdry_evals(&ws, &header, x, geometry, &data, REL_first);
        EXPECT_EQ(answer, set == &held ? REL_proceed_normally : REL_fail);
        // The stride must be 4 for the index 3 * 4 + j below to address row 3, so a different
        // count ends the test here.
        ASSERT_EQ(header.free_unknowns, 4);
        EXPECT_EQ(ws.residues[3], 0.0);
        // Row 3 must read 0 0 1 0. With its residue 0, the linear step for unknown 2 is exactly 0
        // and the unknown stays where it is.
        for (int j = 0; j < 4; ++j) EXPECT_EQ(ws.jacobian[3 * 4 + j], j == 2 ? 1.0 : 0.0) << j;
    }
    EXPECT_EQ(bdry_calls, 1);
}

namespace {

// Runs a checker on previous points A and B after an evaluation at x (which
// leaves entity 0's gradient and entity 1's slot as a solve would).
struct check_run {
    bool answer = false;
    // Preset to the normal result, so a checker that merely answers false must leave it alone; the
    // tests compare it afterwards.
    int result = REL_gen_converged_normally;
    svec out[2] = {};
};

// The order matters: the evaluation fills the workspace the checker reads, and the previous points
// are put in only afterwards, so that neither the initialising nor the evaluation can overwrite
// them.
check_run run_checker(int type, node** geometry, request& q, const double* x, vector A, vector B, int flag)
{
    evaluation e(type, geometry, q.records, x, REL_first);
    e.ws.previous_points[0] = A;
    e.ws.previous_points[1] = B;
    check_run r;
    r.answer = e.set.check(nullptr, r.out, &r.result, e.x, &e.ws, geometry, q.records, flag);
    return r;
}

}  // namespace

// Each case starts from a true intersection point and spoils one thing, by 2 RES_linear to be
// refused or by 0.5 RES_linear to be accepted. Offsets in a direction the relation does not judge
// must pass at the larger size too.
TEST_F(Solving, TwoSurfaceCheckersJudgeWithinRESLinear)
{
    // The plane z = 0.25 meets the quarter cylinder at P = (cos a, sin a,
    // 0.25); the intersection runs along T = (-sin a, cos a, 0) there.
    node* cylinder = quarter_cylinder();
    node* flat = plane({0, 0, 0.25}, {0, 0, 1});
    node* flat_b = b_plane(0.25);
    const double a = 0.6, lin = RES_linear();
    const double u = u_at_angle(cylinder, a), v = v_at_height(0.25);
    // Taken from the surface itself and not from the cosine and sine, so that it agrees with (u,
    // v) to rounding; the check of `pvec` to 1e-12 relies on that.
    const vector P = point_at(cylinder, u, v);
    // T is the cross product of the plane's normal (0, 0, 1) and the cylinder's normal `radial`.
    // The two are perpendicular unit vectors, so an offset along `radial` has no component along
    // T.
    const vector T{-std::sin(a), std::cos(a), 0}, radial{std::cos(a), std::sin(a), 0};
    const vector N{0, 1, 0};  // the in-plane relations' plane normal
    const vector across_N{1, 0, 0};
    const double x_impl[2] = {u, v};
    // The B-surface plane's parameters run from 0 at coordinate -2 to 1 at coordinate 2. With a =
    // 0.6, P.x is about 0.825 and gives 0.706.
    const double x_pair[4] = {(P.x + 2) / 4, (P.y + 2) / 4, u, v};

    struct checker_case {
        const char* name;
        int type;
        bool pair;   // entity 0 the B-surface plane
        vector Q;
        vector A;    // entity 0's previous point
        // 1 asks relations 5 and 8, and 2 asks relations 9 and 11, to judge the offset of Q as
        // well; 0 leaves that out. The agreement of the two previous points is judged even with 0,
        // as the "points apart" cases show.
        int flag;
        bool expected;
    } cases[] = {
        {"relation 5: off along T", REL_rel_impl_parm_ortho, false, P + 2 * lin * T, P, 1, false},
        {"relation 5: off across T", REL_rel_impl_parm_ortho, false, P + 2 * lin * radial, P, 1, true},
        {"relation 5: along T, flag clear", REL_rel_impl_parm_ortho, false, P + 2 * lin * T, P, 0, true},
        {"relation 5: Q within RES_linear of M", REL_rel_impl_parm_ortho, false, P + 0.5 * lin * T, P, 1, true},
        {"relation 5: points apart", REL_rel_impl_parm_ortho, false, P, P + 2 * lin * T, 0, false},
        {"relation 5: a null point", REL_rel_impl_parm_ortho, false, P, null_vector, 0, false},
        {"relation 8: off along T", REL_rel_parm_parm_ortho, true, P + 2 * lin * T, P, 1, false},
        {"relation 8: off across T", REL_rel_parm_parm_ortho, true, P + 2 * lin * radial, P, 1, true},
        {"relation 8: along T, flag clear", REL_rel_parm_parm_ortho, true, P + 2 * lin * T, P, 0, true},
        {"relation 8: points apart", REL_rel_parm_parm_ortho, true, P, P + 2 * lin * T, 0, false},
        {"relation 9: off along N", REL_rel_impl_parm_in_plane, false, P + 2 * lin * N, P, 2, false},
        {"relation 9: off across N", REL_rel_impl_parm_in_plane, false, P + 2 * lin * across_N, P, 2, true},
        {"relation 9: along N, flag clear", REL_rel_impl_parm_in_plane, false, P + 2 * lin * N, P, 0, true},
        {"relation 9: a null point", REL_rel_impl_parm_in_plane, false, P, null_vector, 0, false},
        {"relation 11: off along N", REL_rel_parm_parm_in_plane, true, P + 2 * lin * N, P, 2, false},
        {"relation 11: off across N", REL_rel_parm_parm_in_plane, true, P + 2 * lin * across_N, P, 2, true},
        {"relation 11: points apart", REL_rel_parm_parm_in_plane, true, P, P + 2 * lin * T, 0, false},
    };
    for (const checker_case& c : cases) {
        SCOPED_TRACE(c.name);
        node* first = c.pair ? flat_b : flat;
        request q = make_request(first, cylinder, c.Q, N);
        node* geometry[REL_max_entities] = {first, cylinder, nullptr};
        // Entity 1's previous point is P in all cases, so only `A` can make the points disagree.
        const check_run r = run_checker(c.type, geometry, q, c.pair ? x_pair : x_impl, c.A, P, c.flag);
        EXPECT_EQ(r.answer, c.expected);
        EXPECT_EQ(r.result, REL_gen_converged_normally) << "only a failed enquiry changes the result";
        // Both svecs are filled whatever the answer.
        EXPECT_EQ(r.out[0].surface, first);
        EXPECT_EQ(r.out[1].surface, cylinder);
        EXPECT_EQ(r.out[1].u, u);
        EXPECT_LT(gap(r.out[1].pvec, P), 1e-12);
        // A plane given implicitly has no parameters, so its svec carries the null value; the
        // B-surface plane returns the parameter it was evaluated at.
        EXPECT_EQ(r.out[0].u, c.pair ? x_pair[0] : NULL_DOUBLE);
    }
}

// The silhouette condition used to be judged on the unscaled (Su x Sv) . V,
// which shrinks and grows with the speed of the parameters.
TEST_F(Solving, ASilhouetteIsJudgedAlikeHoweverFastItsParametersRun)
{
    // Stretching both parameter ranges by `span` leaves the points alone but divides Su and Sv by
    // it, so Su x Sv changes by 1 / span squared: a factor of 1e6 at 1e-3 and of 1e-6 at 1e3. No
    // fixed tolerance on the raw product could suit all three.
    for (double span : {1e-3, 1.0, 1e3}) {
        node* cylinder = quarter_cylinder(span);
        // Seen along (1, -1, 0), the normal (cos a, sin a, 0) is square to the view where cos a =
        // sin a, which on this quarter is pi / 4.
        node* outline = silhouette(cylinder, true, {1, -1, 0});
        const double v = v_at_height(0.2, span);
        // Turning 1e-6 past pi / 4 gives a unit normal and unit view a product of about 1e-6 in
        // size whatever the span, and that must be refused.
        for (double off : {0.0, 1e-6}) {
            const double u = u_at_angle(cylinder, pi / 4 + off, span);
            const vector P = point_at(cylinder, u, v);
            request q = make_request(outline, cylinder, P, {0, 0, 1});
            node* geometry[REL_max_entities] = {outline, cylinder, nullptr};
            for (int type : {int(REL_rel_silh_parm_loose), int(REL_rel_silh_parm_ortho),
                             int(REL_rel_silh_parm_in_plane)}) {
                SCOPED_TRACE(testing::Message() << "span " << span << ", off " << off << ", type " << type);
                const double x[2] = {u, v};
                // Q and both previous points are P itself and the flag is clear, so the silhouette
                // condition alone can turn the answer to false.
                const check_run r = run_checker(type, geometry, q, x, P, P, 0);
                EXPECT_EQ(r.answer, off == 0.0);
                EXPECT_EQ(r.result, REL_gen_converged_normally);
            }
        }
    }
}

// The return value is the order delivered, or 4 for a refusal. Order 1 gives the direction alone,
// order 2 the 3 x 3 derivative too.
TEST_F(Solving, TheParametricFieldIsTheSurfaceNormalAndItsDerivative)
{
    // On the unit sphere octant the field is the outward normal p and its
    // derivative the projection I - p p^T across it.
    node* octant = as_node(unit_sphere_octant());
    const vector p = point_at(octant, 0.3, 0.4);
    svec s{octant, p, 0.3, 0.4};
    vector direction{};
    double matrix[9] = {};
    ASSERT_EQ(QSU_parametric_field(&direction, matrix, &s, p, 2), 2);
    EXPECT_LT(gap(direction, p), 1e-9);
    // The outward normal at any point is p / |p|, whose derivative at |p| = 1 is I - p p^T: at p =
    // (1, 0, 0) it would be diag(0, 1, 1), since moving outwards does not turn the normal.
    const double n[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(matrix[3 * i + j], (i == j ? 1.0 : 0.0) - n[i] * n[j], 1e-7) << i << j;

    // Filled with a value the derivative cannot have, to show that a request of order 1 does not
    // write to the matrix.
    double untouched[9] = {5, 5, 5, 5, 5, 5, 5, 5, 5};
    ASSERT_EQ(QSU_parametric_field(&direction, untouched, &s, p, 1), 1);
    EXPECT_LT(gap(direction, p), 1e-9);
    EXPECT_EQ(untouched[0], 5.0);

    struct refused_case {
        const char* name;
        svec at;
        vector point;
        int order;
    } refused[] = {
        {"order 3", s, p, 3},
        {"order 0", s, p, 0},
        {"no surface", svec{nullptr, p, 0.3, 0.4}, p, 2},
        {"no point", s, null_vector, 2},
    };
    for (refused_case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QSU_parametric_field(&direction, matrix, &c.at, c.point, c.order), 4);
        // A refusal must clear the direction, not just leave it: on the first pass it still holds
        // the sphere's normal from the successful calls above.
        EXPECT_TRUE(vector_is_null(direction));
    }
}
