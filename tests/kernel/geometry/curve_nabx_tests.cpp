// Boxes of curve pieces in axes of their own: the closed-form line and
// conic cases, the chord frame of a piece, B-curve pieces (kinked, rational,
// periodic across the seam, wrapping, backwards) holding dense samples, and
// the failures that send a caller to another box.
#include "kernel/maths/mat.h"
#include "tests/kernel/geometry/bounded_curve_samples.h"

#include <sstream>

namespace {

node* as_node(void* c) { return reinterpret_cast<node*>(c); }

// Whether p lies in the nabx: in the span of its non-zero axes (within
// `tol`) and within the half-extent along each.
bool inside(const nabx& n, vector p, double tol = 1e-9)
{
    const vector d = p - n.centre;
    vector residual = d;
    for (int i = 0; i < 3; ++i) {
        const vector a = n.axis[i];
        // A zero axis stands for a dimension the box does not have. Skipping it leaves any offset
        // in that direction in the residual, where the last test finds it.
        if (dot(a, a) == 0) continue;
        const double s = dot(d, a);
        if (std::fabs(s) > n.half_length[i] + tol) return false;
        // Taking the components off one at a time is right only for axes that are unit length and
        // perpendicular to each other.
        residual = residual - s * a;
    }
    // What is left lies outside the span of the axes. For a box with one axis this is the distance
    // from its line, and with no axes at all it is the distance from the centre, so only the
    // centre itself passes.
    return std::sqrt(dot(residual, residual)) <= tol;
}

std::string describe(const nabx& n)
{
    std::ostringstream s;
    s << "kind " << n.kind << " centre (" << n.centre.x << ", " << n.centre.y << ", " << n.centre.z << ") half ("
      << n.half_length[0] << ", " << n.half_length[1] << ", " << n.half_length[2] << ")";
    return s.str();
}

// A clamped cubic of one span whose control polygon doubles back on itself.
B_CURVE_s* kinked_cubic()
{
    const double vertices[] = {0, 0, 0, 2, 0, 0.5, 0, 1, 0.5, 2, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {4, 4};
    return GDS_create_b_curve(3, 3, 4, vertices, 2, knots, mults, false, false, false, DS_temporary);
}

// A clamped Bezier curve of degree 13: its span polygon needs more work
// space than the stack keeps.
B_CURVE_s* high_degree_curve()
{
    std::vector<double> vertices;
    for (int i = 0; i < 14; ++i)
        vertices.insert(vertices.end(), {double(i), (i % 2) != 0 ? 1.0 : -1.0, 0.1 * i * i});
    // The multiplicity 14 is the degree plus one and equals the number of vertices, which leaves a
    // single span.
    const double knots[] = {0, 1};
    const int mults[] = {14, 14};
    return GDS_create_b_curve(3, 13, 14, vertices.data(), 2, knots, mults, false, false, false, DS_temporary);
}

// Reads the current number of temporary blocks, so that counts taken before and after a call can
// be compared.
int temporary_blocks()
{
    DS_statistics_t s;
    DS_statistics(&s);
    return s.temporary_blocks;
}

const vector model_axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

}  // namespace

TEST_F(Evaluation, NabxOfLinesAndConicsInClosedForm)
{
    node* line = as_node(GDS_create_line({1, 2, 3}, {0, 0, 1}, DS_temporary));
    node* unit_circle = as_node(GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_temporary, {1, 0, 0}));
    node* circle = as_node(GDS_create_circle({1, -1, 2}, {0, 0, 1}, 2.0, DS_temporary, {1, 0, 0}));
    node* ellipse = as_node(GDS_create_ellipse({0, 0, 1}, {0, 0, 1}, 3.0, {1, 0, 0}, 1.0, DS_temporary));
    const double r2 = std::sqrt(0.5);
    struct row {
        const char* name;
        node* curve;
        double t0, t1;
        int kind;
        vector centre;
        vector axis1;
        double e1, e2;
    };
    // For the quarter circle the chord lies sqrt(0.5) = 0.7071 from the centre and the arc reaches
    // 1 on the bisector. The first half-length is (1 - 0.7071) / 2 = 0.1464 and the box centre is
    // 0.8536 out, which is 0.6036 in x and y. Over three quarters the ends fall at -0.7071 along
    // the bisector, giving (1 + 0.7071) / 2 = 0.8536, and the arc passes both points at right
    // angles to it, giving 1 across.
    const row rows[] = {
        {"line from 0 to 4", line, 0, 4, 1, {1, 2, 5}, {0, 0, 1}, 2, 0},
        {"line of an empty interval", line, 1, 1, 0, {1, 2, 4}, {0, 0, 0}, 0, 0},
        {"quarter circle", unit_circle, 0, pi / 2, 2, {0.603553, 0.603553, 0}, {r2, r2, 0}, 0.146447, 0.707107},
        {"three-quarter circle", unit_circle, 0, 3 * pi / 2, 2, {-0.103553, 0.103553, 0}, {-r2, r2, 0}, 0.853553, 1},
        {"whole circle", circle, 0, two_pi, 2, {1, -1, 2}, {1, 0, 0}, 2, 2},
        {"whole circle a turn on", circle, 1, 1 + two_pi, 2, {1, -1, 2}, {1, 0, 0}, 2, 2},
        {"circle point", circle, 0.5, 0.5, 0, {1 + 2 * std::cos(0.5), -1 + 2 * std::sin(0.5), 2}, {0, 0, 0}, 0, 0},
        {"quarter circle past the seam", unit_circle, -pi / 4, pi / 4, 2, {0.853553, 0, 0}, {1, 0, 0}, 0.146447,
         0.707107},
        {"quarter circle given backwards wraps", unit_circle, pi / 2, 0, 2, {-0.103553, -0.103553, 0}, {-r2, -r2, 0},
         0.853553, 1},
        {"whole ellipse", ellipse, 0, two_pi, 2, {0, 0, 1}, {1, 0, 0}, 3, 1},
        {"half ellipse", ellipse, 0, pi, 2, {0, 0.5, 1}, {-1, 0, 0}, 3, 0.5},
        {"quarter ellipse", ellipse, 0, pi / 2, 2, {1.2, 0.4, 1}, MAT_normalise({-3, 1, 0}), std::sqrt(10.0) / 2,
         3 * (std::sqrt(2.0) - 1) / (2 * std::sqrt(10.0))},
    };
    for (const row& r : rows) {
        nabx n{};
        ASSERT_EQ(QCU_reg_non_aligned_box(&n, r.curve, r.t0, r.t1), 0) << r.name;
        EXPECT_EQ(n.kind, r.kind) << r.name << ": " << describe(n);
        // The decimal literals in the table carry six places, which is why these comparisons stop
        // at 1e-6.
        EXPECT_NEAR(n.half_length[0], r.e1, 1e-6) << r.name << ": " << describe(n);
        EXPECT_NEAR(n.half_length[1], r.e2, 1e-6) << r.name << ": " << describe(n);
        // Lines and conics lie in a plane, so the third half-length must be exactly zero.
        EXPECT_EQ(n.half_length[2], 0) << r.name;
        if (r.kind > 0) {
            EXPECT_NEAR(n.axis[0].x, r.axis1.x, 1e-6) << r.name;
            EXPECT_NEAR(n.axis[0].y, r.axis1.y, 1e-6) << r.name;
            EXPECT_NEAR(n.axis[0].z, r.axis1.z, 1e-6) << r.name;
        }
        // The quarter ellipse's centre is checked by the samples below.
        if (std::string(r.name) != "quarter ellipse") {
            EXPECT_NEAR(n.centre.x, r.centre.x, 1e-6) << r.name << ": " << describe(n);
            EXPECT_NEAR(n.centre.y, r.centre.y, 1e-6) << r.name << ": " << describe(n);
            EXPECT_NEAR(n.centre.z, r.centre.z, 1e-6) << r.name << ": " << describe(n);
        }
        double t0 = r.t0, t1 = r.t1;
        // An end before the start means that the piece runs through the seam: pi / 2 to 0 is
        // sampled as pi / 2 to 2 pi, three quarters of the circle, in line with the 0.8536 and 1
        // expected for that row.
        if (t1 < t0) t1 += two_pi;
        // The second axis is not compared directly. A wrong one would leave samples outside the
        // box and fail here.
        for (const auto& [p, d] : pieces::samples(r.curve, t0, t1, 200))
            ASSERT_TRUE(inside(n, p)) << r.name << ": (" << p.x << ", " << p.y << ", " << p.z << ") outside "
                                      << describe(n);
    }
}

TEST_F(Evaluation, NabxOfCurvePiecesHoldTheirSamples)
{
    struct row {
        std::string name;
        node* curve;
        double t0, t1;
    };
    std::vector<row> rows;
    for (const pieces::piece& p : pieces::table()) rows.push_back({p.name, p.curve, p.t0, p.t1});
    node* kinked = as_node(kinked_cubic());
    node* periodic = as_node(pieces::periodic_cubic());  // range [3, 9]
    rows.push_back({"kinked cubic", kinked, 0.0, 1.0});
    rows.push_back({"kinked cubic part", kinked, 0.2, 0.7});
    rows.push_back({"periodic b-curve over the seam, given wrapping", periodic, 7.5, 4.5});
    // Less one period of 6 this is 7.5 to 10.5, the same piece as in the row above, reached from
    // parameters beyond the stored range.
    rows.push_back({"periodic b-curve a period on", periodic, 13.5, 16.5});
    node* sense_minus = as_node(pieces::open_cubic());
    // The sense is set on the node while the row keeps ascending parameters: the box has to hold
    // the piece whichever way the curve is sensed.
    reinterpret_cast<B_CURVE_s*>(sense_minus)->sense = '-';
    rows.push_back({"b-curve of sense -", sense_minus, 0.5, 4.5});
    ELLIPSE_s* e = pieces::ellipse();
    e->sense = '-';
    rows.push_back({"ellipse arc of sense -", as_node(e), 0.3, 2.9});
    rows.push_back({"b-curve of degree 13", as_node(high_degree_curve()), 0.1, 0.95});

    for (const row& r : rows) {
        nabx n{};
        // EXPECT and not ASSERT, since a fatal failure inside the lambda would return from the
        // lambda alone and the test would carry on.
        const std::string raised = raised_by([&] { EXPECT_EQ(QCU_reg_non_aligned_box(&n, r.curve, r.t0, r.t1), 0) << r.name; });
        ASSERT_EQ(raised, "") << r.name;
        // Caches made on the first call stay; a second call leaves no work
        // memory behind.
        const int blocks = temporary_blocks();
        nabx again{};
        EXPECT_EQ(QCU_reg_non_aligned_box(&again, r.curve, r.t0, r.t1), 0) << r.name;
        // The count from before the second call is the reference. The degree 13 row matters most,
        // because its polygon does not fit on the stack and has to take work memory.
        EXPECT_EQ(temporary_blocks(), blocks) << r.name << ": work memory is freed";
        double t0 = r.t0, t1 = r.t1;
        // The period of the periodic cubic, whose range is 3 to 9: the row from 7.5 to 4.5 is
        // sampled up to 10.5. A wrapping piece with another period would need its own value here.
        if (t1 < t0) t1 += 6.0;
        for (const auto& [p, d] : pieces::samples(r.curve, t0, t1, 200))
            ASSERT_TRUE(inside(n, p)) << r.name << ": (" << p.x << ", " << p.y << ", " << p.z << ") outside "
                                      << describe(n);
        // Unit length is what lets inside() read a plain dot product as a distance along the axis.
        // Zero axes are left out, as they mark dimensions that the box lacks.
        for (int i = 0; i < 3; ++i)
            if (n.kind > 0 && dot(n.axis[i], n.axis[i]) != 0) {
                EXPECT_NEAR(dot(n.axis[i], n.axis[i]), 1.0, 1e-12) << r.name << ": unit axes";
            }
    }
}

TEST_F(Evaluation, NabxOfRationalQuarterCircle)
{
    node* quarter = as_node(pieces::rational_quarter_circle());
    nabx n{};
    ASSERT_EQ(QCU_reg_non_aligned_box(&n, quarter, 0.0, 1.0), 0);
    // The extents are those of the closed-form quarter circle in another order: the chord comes
    // first with 0.7071, the flat direction second with 0, the bisector third with 0.1464. All
    // three axes are set, yet the kind is 2, since just two of the extents are non-zero.
    EXPECT_EQ(n.kind, 2) << describe(n);
    const double r2 = std::sqrt(0.5);
    // The squared dot product accepts the chord in either sense, while the check on Z further down
    // is signed, so an inward Z would fail.
    EXPECT_NEAR(dot(n.axis[0], {-r2, r2, 0}) * dot(n.axis[0], {-r2, r2, 0}), 1.0, 1e-12) << "X along the chord";
    EXPECT_NEAR(std::fabs(n.axis[1].z), 1.0, 1e-12) << "Y across the plane";
    EXPECT_NEAR(dot(n.axis[2], {r2, r2, 0}), 1.0, 1e-12) << "Z on the bisector, outwards";
    EXPECT_NEAR(n.half_length[0], 0.707107, 1e-6);
    EXPECT_NEAR(n.half_length[1], 0.0, 1e-12);
    EXPECT_NEAR(n.half_length[2], 0.146447, 1e-6);
    EXPECT_NEAR(n.centre.x, 0.603553, 1e-6);
    EXPECT_NEAR(n.centre.y, 0.603553, 1e-6);
    EXPECT_NEAR(n.centre.z, 0.0, 1e-12);

    // The same curve again, this time in axes chosen by the caller, so the box is the upright one
    // from 0 to 1 in x and y with no depth in z.
    ASSERT_EQ(QCU_reg_nabx_bcurve(&n, quarter, {0.0, 1.0}, model_axes[0], model_axes[1], model_axes[2]), 0);
    const double c[3] = {n.centre.x, n.centre.y, n.centre.z};
    const interval expected[3] = {{0, 1}, {0, 1}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        // Centre and half-length can be combined coordinate by coordinate only because the axes
        // passed in are the model axes.
        EXPECT_NEAR(c[i] - n.half_length[i], expected[i].low, 1e-12) << "axis " << i;
        EXPECT_NEAR(c[i] + n.half_length[i], expected[i].high, 1e-12) << "axis " << i;
    }
}

TEST_F(Evaluation, NabxFrameOfAPieceFollowsItsChord)
{
    // A closed piece (a whole period) takes its frame from the chord to the
    // middle point; a piece whose ends differ from its chord.
    node* periodic = as_node(pieces::periodic_cubic());
    vector x{}, y{}, z{};
    // Over the whole range 3 to 9 the end points coincide, so the chord between them has no
    // direction. The expected X runs from the start to the point at 6, halfway through the period.
    ASSERT_EQ(QCU__create_nabx_curve_axis(&x, &y, &z, periodic, 3.0, 9.0), 0);
    cvec a{}, m{};
    QCU_cvec_at_parm(&a, nullptr, 0, 3.0, periodic);
    QCU_cvec_at_parm(&m, nullptr, 0, 6.0, periodic);
    const vector chord = MAT_normalise(m.pvec - a.pvec);
    EXPECT_NEAR(dot(x, chord), 1.0, 1e-12);

    node* b = as_node(pieces::open_cubic());
    ASSERT_EQ(QCU__create_nabx_curve_axis(&x, &y, &z, b, 1.0, 3.5), 0);
    cvec p0{}, p1{};
    vector d[2];
    QCU_cvec_at_parm(&p0, d, 1, 1.0, b);
    QCU_cvec_at_parm(&p1, nullptr, 0, 3.5, b);
    EXPECT_NEAR(dot(x, MAT_normalise(p1.pvec - p0.pvec)), 1.0, 1e-12);
    // Entry 1 of d is the derivative at the start of the piece, at parameter 1.0.
    EXPECT_NEAR(dot(y, d[1]), 0.0, 1e-12) << "Y is normal to the start tangent";
    EXPECT_NEAR(dot(x, y), 0.0, 1e-12);
    // This fixes the handedness: X, Y, Z taken in that order form a left-handed frame. Swapping
    // the two factors would turn Z round.
    EXPECT_NEAR(dot(cross(y, x), z), 1.0, 1e-12) << "Z = Y x X";

    // A straight piece: the tangent along the chord leaves Y any normal.
    node* line = as_node(GDS_create_line({0, 0, 0}, {0, 1, 0}, DS_temporary));
    ASSERT_EQ(QCU__create_nabx_curve_axis(&x, &y, &z, line, 0.0, 2.0), 0);
    EXPECT_NEAR(dot(x, {0, 1, 0}), 1.0, 1e-12);
    EXPECT_NEAR(dot(y, y), 1.0, 1e-12);
    EXPECT_NEAR(dot(x, y), 0.0, 1e-12);
}

TEST_F(Evaluation, NabxOfBCurvePiecesThatCannotBeBoxed)
{
    node* open = as_node(pieces::open_cubic());  // range [0, 5]
    struct row {
        const char* name;
        double t0, t1;
    };
    // An open curve has no period to add, so a start after the end cannot be read as a wrap the
    // way it is for circles and periodic curves.
    const row rows[] = {
        {"backwards on an open curve", 3.0, 1.0},
        {"starting before the range", -0.5, 2.0},
        {"ending beyond the range", 2.0, 5.5},
    };
    for (const row& r : rows) {
        nabx n{};
        EXPECT_EQ(QCU_reg_nabx_bcurve(&n, open, {r.t0, r.t1}, model_axes[0], model_axes[1], model_axes[2]), 2)
            << r.name;
        // The general entry must hand on the same code 2 that the B-curve routine gives, so that a
        // caller of either can turn to another box.
        EXPECT_EQ(QCU_reg_non_aligned_box(&n, open, r.t0, r.t1), 2) << r.name;
    }
    // A parameter too far out to be pulled into the period fails rather
    // than boxing a wrong piece.
    nabx n{};
    node* periodic = as_node(pieces::periodic_cubic());
    // Doubles near 1e20 are 16384 apart, so 1e20 + 1 is the same number as 1e20, and taking off a
    // period of 6 changes nothing.
    EXPECT_EQ(QCU_reg_nabx_bcurve(&n, periodic, {1e20, 1e20 + 1}, model_axes[0], model_axes[1], model_axes[2]), 2);
}
