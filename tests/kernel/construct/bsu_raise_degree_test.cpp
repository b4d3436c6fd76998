// Bezier end conditions, Bezier form and degree raising of B-surface data:
// the input record comes back when nothing changes; an unclamped end is
// clamped with the same vertices; uniform knots are clamped at the ends of
// their range, periodic or not;
// Bezier form raises interior knots to the degree; raising gives the known
// control nets of a bilinear patch and the counts of a clamped cubic, and
// the raised surface agrees with its input everywhere, in u and v, rational
// or not; an output record too small is a severe failure, not an overrun.
#include "kernel/construct/bsu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "tests/kernel/construct/derived_geometry_fixture.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using BezierEndsAndRaising = DerivedGeometry;

// Distinct knots are paired with their multiplicities, so both vectors must have the same length.
struct knot_vector {
    std::vector<double> knots;
    std::vector<int> mults;

    // Counts the knots with repeats, from which the vertex count follows: {4, 1, 1, 4} gives 10,
    // and a cubic over it has 10 - 3 - 1 = 6 vertices.
    int expanded() const
    {
        int n = 0;
        for (int m : mults) n += m;
        return n;
    }
};

// Gives the end knots multiplicity degree + 1 and the interior ones 1, so degree 3 over {0, 1, 2,
// 3} gets {4, 1, 1, 4}. At least two knots are needed for a range, and an empty list would break
// front() and back().
knot_vector clamped(int degree, std::vector<double> knots)
{
    knot_vector k{std::move(knots), {}};
    // The size is taken from `k.knots` because the parameter has already been moved from.
    k.mults.assign(k.knots.size(), 1);
    k.mults.front() = k.mults.back() = degree + 1;
    return k;
}

// [0, 1 (x p), 2, 3 (x p), 4]: ends of multiplicity 1 outside the range.
knot_vector loose_ends(int degree) { return {{0, 1, 2, 3, 4}, {1, degree, 1, degree, 1}}; }

// A unit grid bent by sines and cosines of both indices, so swapped or shifted rows and columns
// give visibly different points instead of passing by symmetry.
vector control_point(int i, int j)
{
    return {i + 0.3 * std::sin(1.3 * j), j + 0.2 * std::cos(0.7 * i * j), std::sin(0.7 * i) * std::cos(0.5 * j)};
}

// The weights cycle through 1.0, 1.15 and 1.3, so they stay positive and vary in both directions.
double weight(int i, int j) { return 1.0 + 0.15 * ((i + 2 * j) % 3); }

// NURBS data exactly as given, knots and all (the B-surface maker would
// clamp some knot vectors).
NURBS_SURF_s* raw_data(int u_degree, int v_degree, int n_u, int n_v, const std::vector<double>& vertices,
                       const knot_vector& u, const knot_vector& v, bool rational, bool u_periodic)
{
    const int nu_knots = static_cast<int>(u.knots.size()), nv_knots = static_cast<int>(v.knots.size());
    // The record is sized by the number of doubles in the vertex array, not the number of
    // vertices, and by the distinct knots, not the expanded ones.
    NURBS_SURF_s* s = BGE_create_nurbs_surf(static_cast<int>(vertices.size()), nu_knots, nv_knots);
    s->u_degree = static_cast<decltype(s->u_degree)>(u_degree);
    s->v_degree = static_cast<decltype(s->v_degree)>(v_degree);
    s->n_u_vertices = static_cast<decltype(s->n_u_vertices)>(n_u);
    s->n_v_vertices = static_cast<decltype(s->n_v_vertices)>(n_v);
    s->n_u_knots = static_cast<decltype(s->n_u_knots)>(nu_knots);
    s->n_v_knots = static_cast<decltype(s->n_v_knots)>(nv_knots);
    s->u_periodic = u_periodic;
    s->v_periodic = false;
    s->u_closed = u_periodic;
    s->v_closed = false;
    s->rational = rational;
    s->vertex_dim = static_cast<decltype(s->vertex_dim)>(rational ? 4 : 3);
    s->surface_form = 1;
    for (std::size_t i = 0; i < vertices.size(); ++i) s->bspline_vertices->vertices[i] = vertices[i];
    for (int i = 0; i < nu_knots; ++i) {
        s->u_knots->knots[i] = u.knots[i];
        s->u_knot_mult->mult[i] = static_cast<BGE_mult>(u.mults[i]);
    }
    for (int i = 0; i < nv_knots; ++i) {
        s->v_knots->knots[i] = v.knots[i];
        s->v_knot_mult->mult[i] = static_cast<BGE_mult>(v.mults[i]);
    }
    // Classification reads the multiplicities from the record itself, so it has to follow the
    // loops that fill them.
    s->u_knot_type = static_cast<decltype(s->u_knot_type)>(BGE_classify_knots(u_degree, nu_knots, u.knots.data(), s->u_knot_mult->mult));
    s->v_knot_type = static_cast<decltype(s->v_knot_type)>(BGE_classify_knots(v_degree, nv_knots, v.knots.data(), s->v_knot_mult->mult));
    return s;
}

// Fresh temporary NURBS data of the given degrees and knots, with vertices
// from `control_point` (weighted when rational).
NURBS_SURF_s* make_data(int u_degree, int v_degree, const knot_vector& u, const knot_vector& v, bool rational,
                        bool u_periodic = false)
{
    // The vertex count is expanded knots - degree - 1. Loose ends of degree 2 expand to 1 + 2 + 1
    // + 2 + 1 = 7 knots and so give 4 vertices.
    const int n_u = u.expanded() - u_degree - 1, n_v = v.expanded() - v_degree - 1;
    std::vector<double> vertices;
    for (int i = 0; i < n_u; ++i)
        for (int j = 0; j < n_v; ++j) {
            const double w = rational ? weight(i, j) : 1.0;
            // In a periodic direction the last `u_degree` rows must repeat the first ones. The
            // uniform cubic below has 9 rows, so i is taken modulo 6 and rows 6, 7 and 8 equal
            // rows 0, 1 and 2.
            const vector p = control_point(u_periodic ? i % (n_u - u_degree) : i, j);
            // The three coordinates are stored multiplied by the weight, with the weight itself
            // following only for rational data.
            for (double c : {p.x, p.y, p.z}) vertices.push_back(c * w);
            if (rational) vertices.push_back(w);
        }
    return raw_data(u_degree, v_degree, n_u, n_v, vertices, u, v, rational, u_periodic);
}

// A record with room for anything the tests write.
NURBS_SURF_s* roomy_record() { return BGE_create_nurbs_surf(4 * 40 * 40, 24, 24); }

// Only the count in use is copied. A roomy record has space for 24 knots in each direction, and
// the slots beyond the count must not enter a comparison.
std::vector<int> mults_of(const NURBS_SURF_s* s, bool in_u)
{
    const BGE_mult* m = (in_u ? s->u_knot_mult : s->v_knot_mult)->mult;
    return std::vector<int>(m, m + (in_u ? s->n_u_knots : s->n_v_knots));
}

std::vector<double> knots_of(const NURBS_SURF_s* s, bool in_u)
{
    const double* k = (in_u ? s->u_knots : s->v_knots)->knots;
    return std::vector<double>(k, k + (in_u ? s->n_u_knots : s->n_v_knots));
}

// The length comes from the counts in the record, because the array behind a roomy record is far
// longer than its vertices.
std::vector<double> vertices_of(const NURBS_SURF_s* s)
{
    const double* v = s->bspline_vertices->vertices;
    return std::vector<double>(v, v + s->n_u_vertices * s->n_v_vertices * s->vertex_dim);
}

// The common yardstick of these tests: input and result both go through it, so they are compared
// as surfaces even where their knots and vertices differ.
vector evaluate(const NURBS_SURF_s* s, double u, double v)
{
    double p[4] = {};
    BSU_lee_pt_and_deriv(p, s, u, v, 0, 0, false, true, true);
    return {p[0], p[1], p[2]};
}

// The data with the two directions exchanged (u knots become v knots).
NURBS_SURF_s* transposed(const NURBS_SURF_s* s)
{
    const int d = s->vertex_dim;
    std::vector<double> vertices;
    // The old v index becomes the outer one. In a grid of 5 x 3 vertices the one at i = 1, j = 2
    // moves from place 1 x 3 + 2 = 5 to place 2 x 5 + 1 = 11. Weighted coordinates are copied as
    // they stand.
    for (int j = 0; j < s->n_v_vertices; ++j)
        for (int i = 0; i < s->n_u_vertices; ++i)
            for (int c = 0; c < d; ++c)
                vertices.push_back(s->bspline_vertices->vertices[(i * s->n_v_vertices + j) * d + c]);
    const std::vector<double> uk = knots_of(s, true), vk = knots_of(s, false);
    const std::vector<int> um = mults_of(s, true), vm = mults_of(s, false);
    NURBS_SURF_s* t = raw_data(s->v_degree, s->u_degree, s->n_v_vertices, s->n_u_vertices, vertices, {vk, vm},
                               {uk, um}, s->rational, false);
    // raw_data always clears the v flag, and it was given false for u, so both periodic flags are
    // exchanged here afterwards.
    t->u_periodic = s->v_periodic;
    t->v_periodic = s->u_periodic;
    return t;
}

}  // namespace

TEST_F(BezierEndsAndRaising, ClampedInputComesBackReclassified)
{
    for (bool in_u : {true, false}) {
        NURBS_SURF_s* input = make_data(3, 2, clamped(3, {0, 1, 2, 3}), clamped(2, {0, 1, 2}), false);
        // Both types are wiped first, so that the checks below can tell the direction that was
        // processed from the one that was not.
        input->u_knot_type = input->v_knot_type = BGE_knots_unclassified;
        NURBS_SURF_s* work = roomy_record();
        NURBS_SURF_s* result = nullptr;
        const int status = in_u ? BSU_bezier_ends_u(&result, work, input, nullptr, 0)
                                : BSU_bezier_ends_v(&result, work, input, nullptr, 0);
        ASSERT_EQ(status, 0) << "in u " << in_u;
        // Nothing had to change, so the result is the input record itself and `work` stays a
        // separate record that the test still frees.
        EXPECT_EQ(result, input) << "in u " << in_u;
        EXPECT_EQ(in_u ? input->u_knot_type : input->v_knot_type, BGE_knots_clamped_uniform) << "in u " << in_u;
        EXPECT_EQ(in_u ? input->v_knot_type : input->u_knot_type, BGE_knots_unclassified)
            << "the other direction's type is copied";
        BGE_free_nurbs_surf(work);
    }
}

TEST_F(BezierEndsAndRaising, LooseEndsAreFoldedIntoClampedOnesWithTheSameVertices)
{
    for (int p : {2, 3})
        for (bool in_u : {true, false}) {
            const std::string what = "degree " + std::to_string(p) + (in_u ? " in u" : " in v");
            NURBS_SURF_s* input = make_data(p, 2, loose_ends(p), clamped(2, {0, 1, 2}), true);
            // The v case is the u case transposed, so both run on the same numbers and the
            // expectations can be shared through `in_u`.
            if (!in_u) input = transposed(input);
            // The vertices are copied before the call so that the comparison below does not depend
            // on the input staying unchanged.
            const std::vector<double> before = vertices_of(input);
            NURBS_SURF_s* work = roomy_record();
            NURBS_SURF_s* result = nullptr;
            const int status = in_u ? BSU_bezier_ends_u(&result, work, input, nullptr, 0)
                                    : BSU_bezier_ends_v(&result, work, input, nullptr, 0);
            ASSERT_EQ(status, 0) << what;
            ASSERT_EQ(result, work) << what;
            EXPECT_EQ(knots_of(result, in_u), (std::vector<double>{1, 2, 3})) << what;
            // Each outer knot is folded into its neighbour, 1 + p = p + 1. For p = 2 the expanded
            // count stays 7 (3 + 1 + 3), which is why the vertex counts below stay the same too.
            EXPECT_EQ(mults_of(result, in_u), (std::vector<int>{p + 1, 1, p + 1})) << what;
            EXPECT_EQ(mults_of(result, !in_u), mults_of(input, !in_u)) << what;
            EXPECT_EQ(result->n_u_vertices, input->n_u_vertices) << what;
            EXPECT_EQ(result->n_v_vertices, input->n_v_vertices) << what;
            EXPECT_EQ(result->surface_form, 1) << what;
            // Exact equality is meant: the vertices are to be carried over, not recomputed with
            // rounding.
            EXPECT_EQ(vertices_of(result), before) << what;
            // The samples take in both ends of the valid range, [1, 3], and the interior knot 2.
            // Outside that range the clamped result has no knots to compare with.
            for (double s : {1.0, 1.4, 2.0, 2.7, 3.0}) {
                const double u = in_u ? s : 1.3, v = in_u ? 1.3 : s;
                const vector a = evaluate(input, u, v), b = evaluate(result, u, v);
                EXPECT_LT(std::sqrt(dot(a - b, a - b)), 1e-13) << what << " at " << s;
            }
            BGE_free_nurbs_surf(work);
        }
}

TEST_F(BezierEndsAndRaising, UniformKnotsAreClampedAtTheRangeEndsPeriodicOrNot)
{
    // A uniform cubic over knots 0 ... 12, valid over [3, 9]. Insertion at
    // an end of the range drops the rows outside it (and in a periodic
    // direction inserts at both images of the seam), so both ends come out
    // clamped, whether or not the end knot is inserted itself.
    knot_vector uniform{{}, {}};
    // Thirteen single knots and degree 3 make 13 - 3 - 1 = 9 vertices.
    for (int i = 0; i <= 12; ++i) {
        uniform.knots.push_back(i);
        uniform.mults.push_back(1);
    }
    for (bool periodic : {false, true}) {
        const std::string what = periodic ? "periodic" : "open";
        NURBS_SURF_s* input = make_data(3, 1, uniform, clamped(1, {0, 1}), false, periodic);
        NURBS_SURF_s* work = roomy_record();
        NURBS_SURF_s* result = nullptr;
        ASSERT_EQ(BSU_bezier_ends_u(&result, work, input, nullptr, 0), 0) << what;
        ASSERT_EQ(result, work) << what;
        EXPECT_EQ(knots_of(result, true), (std::vector<double>{3, 4, 5, 6, 7, 8, 9})) << what;
        EXPECT_EQ(mults_of(result, true), (std::vector<int>{4, 1, 1, 1, 1, 1, 4})) << what;
        // The clamped multiplicities add up to 4 + 5 + 4 = 13 again, so the count is still 9
        // although rows were inserted and dropped.
        EXPECT_EQ(result->n_u_vertices, 9) << what;
        // Clamping the knots must not lose the periodic flag.
        EXPECT_EQ(result->u_periodic, periodic) << what;
        for (double u : {3.0, 4.5, 6.2, 8.75})
            for (double v : {0.0, 0.7}) {
                const vector a = evaluate(input, u, v), b = evaluate(result, u, v);
                EXPECT_LT(std::sqrt(dot(a - b, a - b)), 1e-13) << what << " at " << u << ", " << v;
            }
        BGE_free_nurbs_surf(work);
    }
}

TEST_F(BezierEndsAndRaising, BezierFormRaisesInteriorKnotsToTheDegree)
{
    for (bool in_u : {true, false}) {
        NURBS_SURF_s* input = make_data(3, 3, clamped(3, {0, 1, 2, 3}), clamped(3, {0, 0.5, 1}), false);
        NURBS_SURF_s* work = roomy_record();
        NURBS_SURF_s* result = nullptr;
        const int status = in_u ? BSU_bezier_form_u(&result, work, input, nullptr, 0)
                                : BSU_bezier_form_v(&result, work, input, nullptr, 0);
        ASSERT_EQ(status, 0);
        ASSERT_EQ(result, work);
        // In u the multiplicities sum to 14, which leaves 10 vertices, and in v to 11, which
        // leaves 7. That is 3 vertices for each span plus one: 3 x 3 + 1 and 2 x 3 + 1.
        EXPECT_EQ(mults_of(result, in_u), in_u ? (std::vector<int>{4, 3, 3, 4}) : (std::vector<int>{4, 3, 4}));
        EXPECT_EQ(in_u ? result->u_knot_type : result->v_knot_type, BGE_knots_bezier);
        EXPECT_EQ(in_u ? result->n_u_vertices : result->n_v_vertices, in_u ? 10 : 7);
        // These values include the ends of both ranges and the interior v knot 0.5, where a wrong
        // insertion would show first.
        for (double u : {0.0, 0.9, 1.5, 3.0})
            for (double v : {0.0, 0.3, 0.5, 1.0}) {
                const vector a = evaluate(input, u, v), b = evaluate(result, u, v);
                EXPECT_LT(std::sqrt(dot(a - b, a - b)), 1e-13) << u << ", " << v;
            }
        BGE_free_nurbs_surf(work);
    }

    // Both directions at once, with one workspace of the caller's.
    NURBS_SURF_s* input = make_data(2, 3, clamped(2, {0, 1, 2}), clamped(3, {0, 0.5, 1}), true);
    NURBS_SURF_s* work = roomy_record();
    NURBS_SURF_s* result = nullptr;
    // This is more than the 1446 doubles that this input needs, as the next test works out.
    std::vector<double> workspace(2000);
    ASSERT_EQ(BSU_bezier_form(&result, work, input, workspace.data(), static_cast<int>(workspace.size())), 0);
    EXPECT_EQ(mults_of(result, true), (std::vector<int>{3, 2, 3}));
    EXPECT_EQ(mults_of(result, false), (std::vector<int>{4, 3, 4}));
    EXPECT_EQ(result->u_knot_type, BGE_knots_bezier);
    EXPECT_EQ(result->v_knot_type, BGE_knots_bezier);
    BGE_free_nurbs_surf(work);
}

// Both directions take the caller's workspace only when it holds
// 2m + d (m + 2)(m + 1) / 2 x (m + 1)(k + 2m) doubles, m the larger degree
// and k the larger distinct-knot count: here 6 + 40 x 36 = 1446.
TEST_F(BezierEndsAndRaising, TwoDirectionsTakeTheCallersWorkspaceOnlyWhenLargeEnough)
{
    // The two lengths sit on either side of the limit. The input has m = 3, k = 3 and, being
    // rational, d = 4, so the factors are 4 x 5 x 4 / 2 = 40 and 4 x 9 = 36.
    for (const int length : {1445, 1446}) {
        NURBS_SURF_s* input = make_data(2, 3, clamped(2, {0, 1, 2}), clamped(3, {0, 0.5, 1}), true);
        NURBS_SURF_s* work = roomy_record();
        NURBS_SURF_s* result = nullptr;
        // Every element starts with the same marker value, so one that has been written can be
        // recognised afterwards.
        std::vector<double> workspace(length, 12345.0);
        // The call must succeed for both lengths: a workspace that is too short is passed over,
        // not treated as an error.
        ASSERT_EQ(BSU_bezier_form(&result, work, input, workspace.data(), length), 0) << length;
        EXPECT_EQ(mults_of(result, true), (std::vector<int>{3, 2, 3})) << length;
        EXPECT_EQ(mults_of(result, false), (std::vector<int>{4, 3, 4})) << length;
        int untouched = 0;
        for (double x : workspace) untouched += x == 12345.0 ? 1 : 0;
        if (length < 1446) EXPECT_EQ(untouched, length) << "a shorter workspace is left alone";
        else EXPECT_LT(untouched, length) << "a workspace of the full size is used";
        BGE_free_nurbs_surf(work);
    }
}

TEST_F(BezierEndsAndRaising, BilinearPatchRaisedByTwoHasEvenlySpacedRows)
{
    NURBS_SURF_s* input = make_data(1, 1, clamped(1, {0, 1}), clamped(1, {0, 1}), false);
    NURBS_SURF_s* out = roomy_record();
    ASSERT_EQ(BSU_raise_u_degree(out, input, 2, nullptr, 0), 0);
    EXPECT_EQ(out->u_degree, 3);
    EXPECT_EQ(out->v_degree, 1);
    ASSERT_EQ(out->n_u_vertices, 4);
    ASSERT_EQ(out->n_v_vertices, 2);
    // Raising by 2 adds 2 to each multiplicity, turning {2, 2} into {4, 4}, so the four rows
    // belong to a single cubic span.
    EXPECT_EQ(mults_of(out, true), (std::vector<int>{4, 4}));
    EXPECT_EQ(mults_of(out, false), (std::vector<int>{2, 2}));
    const double* in_v = input->bspline_vertices->vertices;
    const double* out_v = out->bspline_vertices->vertices;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j)
            for (int c = 0; c < 3; ++c) {
                // Raising the degree of a straight edge spaces its vertices evenly, so row i lies
                // i / 3 of the way from the first input row to the second. The second row starts
                // at vertex 2 because each row holds two vertices.
                const double expected = in_v[j * 3 + c] + i / 3.0 * (in_v[(2 + j) * 3 + c] - in_v[j * 3 + c]);
                EXPECT_NEAR(out_v[(i * 2 + j) * 3 + c], expected, 1e-15) << "row " << i << ", edge " << j;
            }
    BGE_free_nurbs_surf(out);
}

TEST_F(BezierEndsAndRaising, ClampedCubicRaisedByOneCountsItsKnotsAndRows)
{
    NURBS_SURF_s* input = make_data(3, 2, clamped(3, {0, 1, 2}), clamped(2, {0, 1}), false);
    ASSERT_EQ(input->n_u_vertices, 5);
    NURBS_SURF_s* out = roomy_record();
    ASSERT_EQ(BSU_raise_u_degree(out, input, 1, nullptr, 0), 0);
    EXPECT_EQ(out->u_degree, 4);
    EXPECT_EQ(knots_of(out, true), (std::vector<double>{0, 1, 2}));
    // Each multiplicity goes up by the amount raised, the interior one included. Degree minus
    // multiplicity at knot 1 stays 3 - 1 = 4 - 2 = 2, so the surface is no smoother or rougher
    // there. The vertex count is 12 - 4 - 1 = 7.
    EXPECT_EQ(mults_of(out, true), (std::vector<int>{5, 2, 5}));
    EXPECT_EQ(out->n_u_vertices, 7);
    EXPECT_EQ(out->n_v_vertices, 3);
    // The stored type has to match a fresh classification of the raised knots, not the type the
    // input had.
    EXPECT_EQ(out->u_knot_type, BGE_classify_knots(4, 3, out->u_knots->knots, out->u_knot_mult->mult));
    BGE_free_nurbs_surf(out);
}

TEST_F(BezierEndsAndRaising, RaisedSurfacesAgreeWithTheirInputs)
{
    struct case_t {
        const char* name;
        int degree;  // of the raised direction
        knot_vector knots;
        int amount;
    };
    const case_t cases[] = {
        {"clamped quadratic by 1", 2, clamped(2, {0, 0.5, 1.25, 2}), 1},
        {"clamped linear by 2", 1, clamped(1, {0, 0.3, 1, 2}), 2},
        {"cubic with a double knot by 3", 3, {{0, 0.5, 1, 2}, {4, 2, 1, 4}}, 3},
        {"loose ends by 1", 2, loose_ends(2), 1},
    };
    for (const case_t& c : cases)
        for (bool in_u : {true, false})
            for (bool rational : {false, true}) {
                const std::string what =
                    std::string(c.name) + (in_u ? " in u" : " in v") + (rational ? ", rational" : "");
                NURBS_SURF_s* input = make_data(c.degree, 2, c.knots, clamped(2, {0, 0.4, 1}), rational);
                if (!in_u) input = transposed(input);
                // Only the loose-ended case starts with a single knot at 0, and its valid range
                // begins at 1. The clamped cases begin at their first knot.
                const double low = c.knots.knots.front() == 0 && c.knots.mults.front() == 1 ? 1 : 0;
                // Likewise only the loose-ended case ends at knot 4, and its range stops at 3. The
                // others all end at 2.
                const double high = c.knots.knots.back() == 4 ? 3 : c.knots.knots.back();
                // The expected points are evaluated before the raise, so the comparison holds the
                // output to the original surface even if the call altered its input.
                std::vector<vector> expected;
                for (int k = 0; k < 100; ++k) {
                    // The index k walks a grid of 10 x 10 points, with s along the raised
                    // direction and t across it. The division k / 10 is meant to be whole: k = 37
                    // gives s at 7/9 of the range and t = 3/9.
                    const double s = low + (high - low) * (k % 10) / 9.0, t = (k / 10) / 9.0;
                    expected.push_back(evaluate(input, in_u ? s : t, in_u ? t : s));
                }
                NURBS_SURF_s* out = roomy_record();
                const int status = in_u ? BSU_raise_u_degree(out, input, c.amount, nullptr, 0)
                                        : BSU_raise_v_degree(out, input, c.amount, nullptr, 0);
                ASSERT_EQ(status, 0) << what;
                EXPECT_EQ(in_u ? out->u_degree : out->v_degree, c.degree + c.amount) << what;
                // The direction across the raise must keep its degree of 2.
                EXPECT_EQ(in_u ? out->v_degree : out->u_degree, 2) << what;
                EXPECT_EQ(out->rational, rational) << what;
                for (int k = 0; k < 100; ++k) {
                    const double s = low + (high - low) * (k % 10) / 9.0, t = (k / 10) / 9.0;
                    const vector got = evaluate(out, in_u ? s : t, in_u ? t : s);
                    EXPECT_LT(std::sqrt(dot(got - expected[k], got - expected[k])), 1e-12)
                        << what << " at " << s << ", " << t;
                }
                BGE_free_nurbs_surf(out);
            }
}

TEST_F(BezierEndsAndRaising, AnOutputRecordTooSmallIsASevereFailure)
{
    NURBS_SURF_s* input = make_data(3, 2, clamped(3, {0, 1, 2}), clamped(2, {0, 1}), false);
    // Room for the input's 5 x 3 vertices, not for the raised 7 x 3.
    NURBS_SURF_s* small = BGE_create_nurbs_surf(5 * 3 * 3, 3, 2);
    // The mark is set after both records have been made and just before the call, so that what the
    // call itself leaves behind can be counted.
    node* mark = DS_temp_mark();
    const std::string raised = raised_by([&] { BSU_raise_u_degree(small, input, 1, nullptr, 0); });
    EXPECT_EQ(raised, "class 1 BSU_raise_u_degree");
    EXPECT_EQ(left_after(mark), 0) << "the workspace is given back when the failure unwinds";
    DS_temp_clear(mark);
    BGE_free_nurbs_surf(small);
}

TEST_F(BezierEndsAndRaising, SpanVerticesAreCopiedFromTheirRowsAndColumns)
{
    // Bicubic data of 5 x 6 vertices; positions are 1-based expanded knot
    // positions, the first span's at degree + 1.
    NURBS_SURF_s* s = make_data(3, 3, clamped(3, {0, 1, 2}), clamped(3, {0, 1, 2, 3}), false);
    ASSERT_EQ(s->n_u_vertices, 5);
    ASSERT_EQ(s->n_v_vertices, 6);
    double along_u[4 * 3] = {}, along_v[4 * 3] = {};
    // The first row is position - degree - 1, here 5 - 3 - 1 = 1. The other position, 4, gives a
    // first column of 0, to which the index 2 is added.
    span_u_vertices(along_u, s, 5, 4, 2);  // u rows 1 ... 4 at v index 2
    // Now v is the running direction: position 6 starts at column 6 - 3 - 1 = 2, and u position 4
    // with index 1 gives row 1.
    span_v_vertices(along_v, s, 4, 6, 1);  // v columns 2 ... 5 at u index 1
    for (int k = 0; k < 4; ++k) {
        EXPECT_LT(gap({along_u[3 * k], along_u[3 * k + 1], along_u[3 * k + 2]}, control_point(1 + k, 2)), 1e-15) << k;
        EXPECT_LT(gap({along_v[3 * k], along_v[3 * k + 1], along_v[3 * k + 2]}, control_point(1, 2 + k)), 1e-15) << k;
    }
    // Position 6 would start at row 2 and need rows 2 to 5, but the last of the five rows is 4.
    EXPECT_EQ(raised_by([&] { span_u_vertices(along_u, s, 6, 4, 0); }), "class 1 span_u_vertices")
        << "a span past the last row";
    // Position 3 would start at column 3 - 3 - 1 = -1.
    EXPECT_EQ(raised_by([&] { span_v_vertices(along_v, s, 4, 3, 0); }), "class 1 span_v_vertices")
        << "a span before the first column";
}
