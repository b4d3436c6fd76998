// The B-curve and B-surface makers: the node is made whatever the checks
// answer, the checks run in their order and stop at the first failure,
// caller-given knot types and forms are not stored, and data the 16-bit
// fields cannot hold makes no node. Also the knot counts of the module.
#include "kernel/construct/cns.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <string>
#include <vector>

namespace {

// Plain structs hold the curve and surface data, and flag structs hold the switches, all off by
// default. The two make functions unpack both into the long argument lists of the makers. The
// tests then run tables of named rows through them and compare the result code, the fields stored
// in the node and, for refusals, the newest error record. Since a failed check still yields a
// node, result and node are tested separately.
const double h = std::sqrt(0.5);

// The control points of the rational quadratic unit circle, (x, y, w),
// clamped at angle 0, over knots 0 to 4 of multiplicities 3, 2, 2, 2, 3.
const double circle[9][3] = {{1, 0, 1}, {1, 1, h}, {0, 1, 1}, {-1, 1, h}, {-1, 0, 1},
                             {-1, -1, h}, {0, -1, 1}, {1, -1, h}, {1, 0, 1}};
// The multiplicities add up to 12, which is 9 vertices plus degree 2 plus 1. Changing the circle's
// vertices means changing these to match.
const std::vector<double> circle_knots{0, 1, 2, 3, 4};
const std::vector<int> circle_mults{3, 2, 2, 2, 3};

// The corners of the square (x, y), closed, and their knots for degree 1.
const double square[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
const std::vector<double> square_knots{0, 1, 2, 3, 4};
const std::vector<int> square_mults{2, 1, 1, 1, 2};

const std::vector<double> unit_knots{0, 1};
const std::vector<int> line_mults{2, 2};

// Index 0 asks for the newest record. The name is copied into a string, so it outlives the local
// record.
std::string newest_routine()
{
    ERR_record r;
    ERR_ask_nth_error(&r, 0);
    return r.routine;
}

// Tests read this before and after a call; a rise of exactly one shows that the call made one
// report.
int newest_sequence()
{
    ERR_record r;
    ERR_ask_nth_error(&r, 0);
    return r.sequence;
}

// ---------------------------------------------------------------------------
// B-curves
// ---------------------------------------------------------------------------

struct curve_data {
    // Vertices are stored flat. In rational data the coordinates are already multiplied by the
    // weight, the weight comes last, and dim counts it, so a rational point in space has dim 4.
    int degree;
    std::vector<double> vertices;
    std::vector<double> knots;
    std::vector<int> mults;
    bool rational;
    int dim;
    // The count follows from the array, so the two cannot disagree: 36 numbers of dim 4 give 9
    // vertices. An empty array gives 0, but dim must not be 0.
    int n_vertices() const { return static_cast<int>(vertices.size()) / dim; }
};

curve_data unit_circle()
{
    curve_data c{2, {}, circle_knots, circle_mults, true, 4};
    // The table keeps plain x and y, so they are multiplied by the weight here: (1, 1, h) becomes
    // (h, h, 0, h).
    for (const auto& p : circle) c.vertices.insert(c.vertices.end(), {p[0] * p[2], p[1] * p[2], 0.0, p[2]});
    return c;
}

// A closed triangle: a corner where its ends meet.
curve_data triangle()
{
    // The curve leaves (0, 0, 0) along +x and comes back to it along -y. It is therefore closed in
    // position but not in tangent direction, which separates the closure check from the G1 check.
    return {1, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 1, 2, 3}, {2, 1, 1, 2}, false, 3};
}

curve_data open_arc()
{
    return {1, {0, 0, 0, 1, 0, 0, 1, 1, 0}, {0, 1, 2}, {2, 1, 2}, false, 3};
}

// A straight line whose knots span less than the angular precision.
curve_data short_range()
{
    // The ends are a full unit apart, so only the knot range of 1e-13 is degenerate, not the
    // geometry.
    return {1, {0, 0, 0, 1, 0, 0}, {0, 1e-13}, {2, 2}, false, 3};
}

// Tests set these by designated initialisers, which must follow the declaration order, so moving a
// field can stop the rows from compiling.
struct curve_flags {
    bool classify_knots = false;
    int knot_type = 1;
    bool check_closed = false;
    bool check_g1 = false;
    bool periodic = false;
    bool classify_closure = false;
    bool closed = false;
    int curve_form = 1;
};

int make_curve(B_CURVE_s** out, const curve_data& c, const curve_flags& f)
{
    // Only the number of distinct knots is passed, taken from the knots. The multiplicities must
    // therefore be just as many, or the maker would read past their end.
    return CNS_b_curve(out, c.degree, c.n_vertices(), c.vertices.data(), static_cast<int>(c.knots.size()),
                       c.knots.data(), c.mults.data(), f.classify_knots, f.knot_type, f.check_closed, f.check_g1,
                       f.periodic, f.classify_closure, f.closed, c.rational, c.dim, false, f.curve_form,
                       DS_temporary);
}

// ---------------------------------------------------------------------------
// B-surfaces
// ---------------------------------------------------------------------------

struct surface_data {
    int u_degree, v_degree, n_u, n_v;
    std::vector<double> vertices;  // u running slowest
    std::vector<double> u_knots, v_knots;
    std::vector<int> u_mults, v_mults;
    bool rational;
    int dim;
};

surface_data flat_sheet()
{
    // With u running slowest, the vertices are (0, 0), (0, 1), (1, 0) and (1, 1) in the plane z =
    // 0, so u runs along x and v along y.
    return {1, 1, 2, 2, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}, unit_knots, unit_knots, line_mults, line_mults,
            false, 3};
}

surface_data with_u_knots(surface_data s, std::vector<double> knots)
{
    // The surface came in by value, so the caller's copy stays as it was. The multiplicities are
    // kept, so the new knots must be as many as the old.
    s.u_knots = std::move(knots);
    return s;
}

surface_data with_v_knots(surface_data s, std::vector<double> knots)
{
    s.v_knots = std::move(knots);
    return s;
}

// The same surface with u and v exchanged.
surface_data transposed(const surface_data& s)
{
    surface_data t{s.v_degree, s.u_degree, s.n_v, s.n_u, {}, s.v_knots, s.u_knots, s.v_mults, s.u_mults,
                   s.rational, s.dim};
    // The old v becomes the new u, which has to run slowest, so j is the outer loop. For the 9 by
    // 2 cylinder, vertex i = 3, j = 1 is read at place 3 * 2 + 1 = 7 and written at place 1 * 9 +
    // 3 = 12.
    for (int j = 0; j < s.n_v; ++j)
        for (int i = 0; i < s.n_u; ++i) {
            const double* p = &s.vertices[static_cast<std::size_t>((i * s.n_v + j) * s.dim)];
            t.vertices.insert(t.vertices.end(), p, p + s.dim);
        }
    return t;
}

// The unit cylinder about z: u round the circle, v from z = 0 to 1.
surface_data cylinder()
{
    surface_data s{2, 1, 9, 2, {}, circle_knots, unit_knots, circle_mults, line_mults, true, 4};
    // The height takes the weight too. Without it the vertices of weight h would divide out to a
    // height above 1 and the tube would no longer be a cylinder.
    for (const auto& p : circle)
        for (double z : {0.0, 1.0}) s.vertices.insert(s.vertices.end(), {p[0] * p[2], p[1] * p[2], z * p[2], p[2]});
    return s;
}

// A tube of square section about z: a corner along its u seam.
surface_data square_tube()
{
    surface_data s{1, 1, 5, 2, {}, square_knots, unit_knots, square_mults, line_mults, false, 3};
    for (const auto& p : square)
        for (double z : {0.0, 1.0}) s.vertices.insert(s.vertices.end(), {p[0], p[1], z});
    return s;
}

// The torus of radii 2 and 0.5 about z, u round the axis, v round the tube:
// closed and tangent continuous across both seams.
surface_data torus()
{
    surface_data s{2, 2, 9, 9, {}, circle_knots, circle_knots, circle_mults, circle_mults, true, 4};
    for (const auto& a : circle)
        for (const auto& b : circle) {
            // A vertex of a surface swept from two rational curves has the product of their
            // weights, so where both are h the weight is h * h = 0.5.
            const double w = a[2] * b[2];
            // The tube circle's x shifts the distance from the axis, from 1.5 on the inner side to
            // 2.5 on the outer.
            const double r = 2 + 0.5 * b[0];
            s.vertices.insert(s.vertices.end(), {r * a[0] * w, r * a[1] * w, 0.5 * b[1] * w, w});
        }
    return s;
}

// A torus of square sections round a square: corners along both seams.
surface_data square_torus()
{
    surface_data s{1, 1, 5, 5, {}, square_knots, square_knots, square_mults, square_mults, false, 3};
    for (const auto& a : square)
        for (const auto& b : square) {
            const double r = 2 + 0.5 * b[0];
            s.vertices.insert(s.vertices.end(), {r * a[0], r * a[1], 0.5 * b[1]});
        }
    return s;
}

struct surface_flags {
    bool classify_knots = false;
    bool check_closed = false;
    bool check_g1 = false;
    bool u_periodic = false;
    bool v_periodic = false;
    bool classify_closure = false;
    bool u_closed = false;
    bool v_closed = false;
    bool classify_form = false;
    bool classify_convexity = false;
    int u_knot_type = 1;
    int v_knot_type = 1;
};

int make_surface(B_SURFACE_s** out, const surface_data& s, const surface_flags& f, char sense = '+')
{
    // The given form 7 and convexity 3 are fixed for all tests. They differ from the form 1 that
    // the tests expect in the node, so a stored caller value would show.
    return CNS_b_surface(out, s.u_degree, s.v_degree, s.n_u, s.n_v, s.vertices.data(),
                         static_cast<int>(s.u_knots.size()), static_cast<int>(s.v_knots.size()), s.u_knots.data(),
                         s.v_knots.data(), s.u_mults.data(), s.v_mults.data(), f.classify_knots, f.u_knot_type,
                         f.v_knot_type, f.check_closed, f.check_g1, f.u_periodic, f.v_periodic, f.classify_closure,
                         f.u_closed, f.v_closed, s.rational, s.dim, f.classify_form, 7, f.classify_convexity, 3,
                         sense, DS_temporary);
}

}  // namespace

TEST_F(Evaluation, BCurveMakerRunsItsChecksInOrder)
{
    struct row {
        const char* name;
        curve_data data;
        curve_flags flags;
        int result;
        bool closed;
        int knot_type;
    };
    // Result 1 is a knot range too short, 2 periodic but not closed, 3 periodic but not G1, and
    // the lowest failing check wins. The first row shows that nothing after the range check runs:
    // the line stays marked closed as given and its knot type stays 1, although both
    // classifications were asked for.
    const row rows[] = {
        {"a range within the angular precision: nothing classified", short_range(),
         {.classify_knots = true, .check_closed = true, .periodic = true, .classify_closure = true, .closed = true},
         1, true, 1},
        {"periodic, given open, closure not classified: open whatever the geometry", unit_circle(),
         {.check_closed = true, .periodic = true}, 2, false, 1},
        {"periodic circle with closure classified: closed and passes", unit_circle(),
         {.classify_knots = true, .check_closed = true, .check_g1 = true, .periodic = true,
          .classify_closure = true},
         0, true, 5},
        {"periodic, given closed, ends apart: classified open", open_arc(),
         {.check_closed = true, .periodic = true, .classify_closure = true, .closed = true}, 2, false, 1},
        {"periodic with a corner at its ends: not G1", triangle(),
         {.check_closed = true, .check_g1 = true, .periodic = true, .classify_closure = true}, 3, true, 1},
        {"the same corner is not looked at without the G1 check", triangle(),
         {.check_closed = true, .periodic = true, .classify_closure = true}, 0, true, 1},
        {"a given knot type is not stored", unit_circle(), {.knot_type = 5}, 0, false, 1},
        {"an open curve is not checked for closure", open_arc(), {.check_closed = true, .check_g1 = true}, 0,
         false, 1},
    };
    for (const row& r : rows) {
        B_CURVE_s* c = nullptr;
        EXPECT_EQ(make_curve(&c, r.data, r.flags), r.result) << r.name;
        ASSERT_NE(c, nullptr) << r.name << ": the curve is made whatever the result";
        EXPECT_EQ(static_cast<bool>(c->nurbs->closed), r.closed) << r.name;
        EXPECT_EQ(c->nurbs->knot_type, r.knot_type) << r.name;
        // The periodic flag is stored as given, even where the result says that the geometry does
        // not support it.
        EXPECT_EQ(static_cast<bool>(c->nurbs->periodic), r.flags.periodic) << r.name;
    }
}

TEST_F(Evaluation, BCurveMakerStoresTheDataAndTheCurveForm)
{
    B_CURVE_s* c = nullptr;
    const curve_data data = unit_circle();
    // A curve keeps the form it is given, here 2, unlike a surface, which stores form 1 whatever
    // the caller passes.
    ASSERT_EQ(make_curve(&c, data, {.curve_form = 2}), 0);
    const NURBS_CURVE_s* n = c->nurbs;
    EXPECT_EQ(n->curve_form, 2);
    EXPECT_EQ(n->degree, 2);
    EXPECT_EQ(n->n_vertices, 9);
    EXPECT_EQ(n->vertex_dim, 4);
    EXPECT_TRUE(n->rational);
    ASSERT_EQ(n->n_knots, 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(n->knots->knots[i], circle_knots[static_cast<std::size_t>(i)]);
        EXPECT_EQ(n->knot_mult->mult[i], circle_mults[static_cast<std::size_t>(i)]);
    }
    // Vertices have four numbers each, so this is the weight of the second vertex. It is compared
    // exactly because the data should be copied unchanged.
    EXPECT_EQ(n->bspline_vertices->vertices[4 * 1 + 3], h);
    EXPECT_EQ(c->sense, '+');
}

TEST_F(Evaluation, BCurveMakerRefusesCountsTheStoreCannotHold)
{
    struct row {
        const char* name;
        curve_data data;
    };
    // Each case spoils one value of a good curve, so the refusal can come from that value alone. A
    // 16-bit signed field holds at most 32767, which puts 40000 out of reach.
    curve_data big_mult = open_arc();
    big_mult.mults = {2, 40000, 2};
    curve_data no_vertices = open_arc();
    no_vertices.vertices.clear();
    no_vertices.dim = 3;
    curve_data negative_mult = open_arc();
    negative_mult.mults = {2, -1, 2};
    curve_data bad_degree = open_arc();
    bad_degree.degree = 40000;
    const row rows[] = {{"a multiplicity of 40000", big_mult},
                        {"no vertices", no_vertices},
                        {"a negative multiplicity", negative_mult},
                        {"a degree of 40000", bad_degree}};
    for (const row& r : rows) {
        // The pointer starts as its own address, which is not null, so finding null afterwards
        // proves that the maker wrote it.
        B_CURVE_s* c = reinterpret_cast<B_CURVE_s*>(&c);
        const int before = newest_sequence();
        EXPECT_EQ(make_curve(&c, r.data, {}), 4) << r.name;
        EXPECT_EQ(c, nullptr) << r.name << ": no node";
        EXPECT_EQ(newest_sequence(), before + 1) << r.name << ": reported";
        EXPECT_EQ(newest_routine(), "CNS_b_curve") << r.name;
    }
}

TEST_F(Evaluation, BCurveFromNurbsWrapsTheDataAndChecksIt)
{
    B_CURVE_s* made = nullptr;
    ASSERT_EQ(make_curve(&made, triangle(), {}), 0);
    NURBS_CURVE_s* data = made->nurbs;
    // The curve was made with every check off. Setting the flag on its data afterwards leaves the
    // corner to be found by the second call.
    data->periodic = true;
    B_CURVE_s* c = nullptr;
    EXPECT_EQ(CNS_b_curve_from_nurbs(&c, data, true, true, true, true, false), 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nurbs, data) << "the data is taken over, not copied";
    // The first call stored the curve as open, so this shows that the closure classification
    // writes into the data passed in, which the node made earlier also points to.
    EXPECT_TRUE(data->closed);
}

TEST_F(Evaluation, BSurfaceMakerRunsItsChecksInOrder)
{
    const surface_data flat = flat_sheet();
    const std::vector<double> tiny{0, 1e-13};
    struct row {
        const char* name;
        surface_data data;
        surface_flags flags;
        int result;
        bool u_closed, v_closed;
    };
    // The codes come in threes, for u, v and both: 1 to 3 for a degenerate knot range, 4 to 6 for
    // periodic but open, 7 to 9 for periodic but not G1. The second row fails in u by range and in
    // v by closure, and answers 1, so the range check comes first. The last row is closed in u
    // with a corner, yet passes because neither direction is periodic.
    const row rows[] = {
        {"degenerate in both directions", with_v_knots(with_u_knots(flat, tiny), tiny),
         {.classify_knots = true, .check_closed = true, .u_periodic = true, .classify_closure = true}, 3, false,
         false},
        {"degenerate in u, v periodic and open", with_u_knots(flat, tiny),
         {.check_closed = true, .v_periodic = true}, 1, false, false},
        {"degenerate in v only", with_v_knots(flat, tiny), {.check_closed = true}, 2, false, false},
        {"periodic and open in both", flat, {.check_closed = true, .u_periodic = true, .v_periodic = true}, 6, false,
         false},
        {"given closed, classified open", flat,
         {.check_closed = true, .classify_closure = true, .u_closed = true, .v_closed = true}, 0, false, false},
        {"periodic in u only, open", flat, {.check_closed = true, .u_periodic = true}, 4, false, false},
        {"periodic in v only, open", flat, {.check_closed = true, .v_periodic = true}, 5, false, false},
        {"cylinder periodic round u", cylinder(),
         {.check_closed = true, .check_g1 = true, .u_periodic = true, .classify_closure = true}, 0, true, false},
        {"cylinder periodic round v", transposed(cylinder()),
         {.check_closed = true, .check_g1 = true, .v_periodic = true, .classify_closure = true}, 0, false, true},
        {"square tube: a corner along the u seam", square_tube(),
         {.check_closed = true, .check_g1 = true, .u_periodic = true, .classify_closure = true}, 7, true, false},
        {"square tube: a corner along the v seam", transposed(square_tube()),
         {.check_closed = true, .check_g1 = true, .v_periodic = true, .classify_closure = true}, 8, false, true},
        {"square tube without the G1 check", square_tube(),
         {.check_closed = true, .u_periodic = true, .classify_closure = true}, 0, true, false},
        {"torus periodic in both", torus(),
         {.check_closed = true, .check_g1 = true, .u_periodic = true, .v_periodic = true, .classify_closure = true},
         0, true, true},
        {"square torus: corners along both seams", square_torus(),
         {.check_closed = true, .check_g1 = true, .u_periodic = true, .v_periodic = true, .classify_closure = true},
         9, true, true},
        {"the G1 test only for periodic directions", square_tube(), {.check_g1 = true, .classify_closure = true}, 0,
         true, false},
    };
    for (const row& r : rows) {
        B_SURFACE_s* s = nullptr;
        EXPECT_EQ(make_surface(&s, r.data, r.flags), r.result) << r.name;
        ASSERT_NE(s, nullptr) << r.name << ": the surface is made whatever the result";
        EXPECT_EQ(static_cast<bool>(s->nurbs->u_closed), r.u_closed) << r.name;
        EXPECT_EQ(static_cast<bool>(s->nurbs->v_closed), r.v_closed) << r.name;
        // The first row alone asks for knot classification, and its degenerate range stops the
        // checks before that, so the type stays 1 throughout.
        EXPECT_EQ(s->nurbs->u_knot_type, 1) << r.name;
        EXPECT_EQ(s->nurbs->surface_form, 1) << r.name;
    }
}

TEST_F(Evaluation, BSurfaceMakerClassifiesKnotsButStoresNoGivenTypeOrForm)
{
    B_SURFACE_s* s = nullptr;
    const int before = newest_sequence();
    // Asking for the form to be classified gives a warning but not a failure, so the result is
    // still 0. The given knot types of 6 must not reach the node.
    ASSERT_EQ(make_surface(&s, flat_sheet(), {.classify_form = true, .u_knot_type = 6, .v_knot_type = 6}, '-'), 0);
    EXPECT_EQ(s->nurbs->u_knot_type, 1);
    EXPECT_EQ(s->nurbs->v_knot_type, 1);
    EXPECT_EQ(s->nurbs->surface_form, 1);
    EXPECT_EQ(s->sense, '-');
    ERR_record warning;
    ERR_ask_nth_error(&warning, 0);
    EXPECT_EQ(warning.sequence, before + 1) << "one warning for the form";
    EXPECT_EQ(warning.error_class, ERR_warning);
    EXPECT_EQ(std::string(warning.routine), "perform_checks");

    ASSERT_EQ(make_surface(&s, cylinder(), {.classify_knots = true, .classify_convexity = true}), 0);
    // In u each interior knot has multiplicity 2, equal to the degree, and in v there is no
    // interior knot, so both directions count as Bezier form.
    EXPECT_EQ(s->nurbs->u_knot_type, 5) << "the circle's knots are in Bezier form";
    EXPECT_EQ(s->nurbs->v_knot_type, 5);
    EXPECT_EQ(s->nurbs->n_u_vertices, 9);
    EXPECT_EQ(s->nurbs->n_v_vertices, 2);
    EXPECT_EQ(s->nurbs->vertex_dim, 4);
    EXPECT_TRUE(s->nurbs->rational);
    EXPECT_EQ(newest_routine(), "perform_checks") << "the convexity warning";
}

TEST_F(Evaluation, BSurfaceMakerRefusesCountsTheStoreCannotHold)
{
    // The first case has one multiplicity over the 16-bit limit, and the second sets the count to
    // 0 while the vertex array stays full, so the count itself is what gets refused.
    surface_data big_mult = flat_sheet();
    big_mult.v_mults = {40000, 2};
    surface_data no_u_vertices = flat_sheet();
    no_u_vertices.n_u = 0;
    const surface_data* rows[] = {&big_mult, &no_u_vertices};
    for (const surface_data* data : rows) {
        B_SURFACE_s* s = reinterpret_cast<B_SURFACE_s*>(&s);
        EXPECT_EQ(make_surface(&s, *data, {}), 10);
        EXPECT_EQ(s, nullptr) << "no node";
        EXPECT_EQ(newest_routine(), "CNS_b_surface");
    }
}

TEST_F(Evaluation, BSurfaceFromNurbsWrapsTheDataAndChecksIt)
{
    B_SURFACE_s* made = nullptr;
    ASSERT_EQ(make_surface(&made, square_tube(), {}), 0);
    NURBS_SURF_s* data = made->nurbs;
    data->u_periodic = true;
    B_SURFACE_s* s = nullptr;
    // The result is 7 because the corner runs along the u seam and only u was made periodic.
    EXPECT_EQ(CNS_b_surface_from_nurbs(&s, data, true, true, true, true, false, false), 7);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nurbs, data);
    EXPECT_TRUE(data->u_closed);
    EXPECT_EQ(data->u_knot_type, 5) << "degree 1 with single interior knots is in Bezier form";
}

TEST_F(Evaluation, KnotMultiplicityWithinTheRangeTolerance)
{
    struct row {
        const char* name;
        std::vector<double> knots;
        int order;
        int index;
        int total, forward;
    };
    // The total counts all copies of the knot at the index, while the forward count takes only
    // those from the index on, itself included. At index 2 of 0, 0, 0 that makes 3 and 1. In the
    // last two rows the gap between copies is 1e-12 and then 1e-9 over a range of 2, and only the
    // smaller gap counts as equal.
    const row rows[] = {
        {"first of a clamped start", {0, 0, 0, 1, 2, 2, 2}, 3, 0, 3, 3},
        {"last of a clamped start", {0, 0, 0, 1, 2, 2, 2}, 3, 2, 3, 1},
        {"a single interior knot", {0, 0, 0, 1, 2, 2, 2}, 3, 3, 1, 1},
        {"copies within the angular precision of the range", {0, 0, 1, 1 + 1e-12, 2, 2}, 2, 2, 2, 2},
        {"copies beyond it", {0, 0, 1, 1 + 1e-9, 2, 2}, 2, 2, 1, 1},
    };
    for (const row& r : rows) {
        // Both start at 0, which no row expects, so an output left unwritten would fail.
        int total = 0, forward = 0;
        CNS_knot_multiplicity(&total, &forward, r.order, r.knots.data(), static_cast<int>(r.knots.size()),
                              r.index);
        EXPECT_EQ(total, r.total) << r.name;
        EXPECT_EQ(forward, r.forward) << r.name;
    }
}

TEST_F(Evaluation, CpcSpanCountCountsNonEmptySpans)
{
    struct row {
        const char* name;
        std::vector<double> knots;
        int stored_count;  // 0: as many as there are
        int spans;
    };
    // With order 4 and 6 vertices there are 10 knots, and the curve's range runs from place 3 to
    // place 6. The double knot gives 0, 1, 1, 2 there, with one empty span, so 2 are counted. The
    // unclamped row gives 3, 4, 5, 6, hence 3 spans and not 9.
    const row rows[] = {
        {"clamped cubic with two single interior knots", {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 0, 3},
        {"a double interior knot", {0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 0, 2},
        {"unclamped uniform", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 0, 3},
        {"a count beyond the stored knots reads no further", {0, 0, 0, 0, 1, 2, 3, 3, 3, 3}, 30000, 3},
    };
    for (const row& r : rows) {
        const std::vector<double> vertices(18, 0.0);
        BSPLINE_CURVE_s* b = GDS_create_bspline_curve(3, 4, 6, vertices.data(), r.knots.data(), false, DS_temporary);
        // The count is overwritten after the curve is made, so the array still holds 10 knots
        // while the field claims 30000, a value that fits in 16 bits.
        if (r.stored_count != 0) b->knot_vector->knot_count = static_cast<std::int16_t>(r.stored_count);
        CPC_s* cpc = GDS_create_cpc(nullptr, b, DS_temporary);
        EXPECT_EQ(CNS_cpc_span_count(cpc), r.spans) << r.name;
    }
}
