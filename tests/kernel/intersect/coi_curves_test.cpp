// Coincidence of two curves and of a curve with a plane: the closed forms
// at and just beyond their tolerances, the divergence rule of lines, the
// senses folded in at the end, pairs of different kinds decided without a
// point test, B-curves compared by their polygons, PE curves whose data are
// short or define each other in a ring, and the plane table of the
// curve/surface test.
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/charted_intersection.h"
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double t = RES_default_linear;
const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

class CurveCoincidence : public Evaluation {
protected:
    node* line(vector root, vector direction, char sense = '+')
    {
        auto* l = GDS_create_line(root, MAT_normalise(direction), DS_temporary);
        l->sense = sense;
        return reinterpret_cast<node*>(l);
    }
    node* circle(vector centre, vector normal, double radius)
    {
        return reinterpret_cast<node*>(GDS_create_circle(centre, normal, radius, DS_temporary, MAT_perpendicular(normal)));
    }
    node* ellipse(vector centre, vector normal, vector x_axis, double major, double minor)
    {
        auto* e = reinterpret_cast<ELLIPSE_s*>(DS_alloc_node(ELLIPSE_nt, 0, DS_temporary, nullptr));
        *e = ELLIPSE_s{};
        e->sense = '+';
        e->centre = centre;
        e->normal = normal;
        e->x_axis = x_axis;
        e->major_radius = major;
        e->minor_radius = minor;
        return reinterpret_cast<node*>(e);
    }
    // A cubic B-curve through a wavy polygon; closed when `closed`.
    node* b_curve(bool closed = false)
    {
        std::vector<double> polygon;
        const int n = 6;
        for (int i = 0; i < n; ++i) polygon.insert(polygon.end(), {double(i), std::sin(i), 0.3 * i * i});
        if (closed) {
            polygon.erase(polygon.end() - 3, polygon.end());
            polygon.insert(polygon.end(), {0.0, 0.0, 0.0});
        }
        const std::vector<double> knots{0, 1, 2, 3};
        const std::vector<int> mults{4, 1, 1, 4};
        return reinterpret_cast<node*>(GDS_create_b_curve(3, 3, n, polygon.data(), 4, knots.data(), mults.data(),
                                                          false, closed, false, DS_temporary));
    }
    node* pe_kind2(const std::vector<double>& reals, node* inner)
    {
        auto* data = GDS_create_int_pe_data(2, static_cast<int>(reals.size()), reals.data(), 0, nullptr, DS_temporary);
        node* geom[1] = {inner};
        return reinterpret_cast<node*>(GDS_create_pe_curve(reinterpret_cast<node*>(data), 'I', nullptr, nullptr,
                                                           inner != nullptr ? 1 : 0, geom, '+', DS_temporary));
    }
};

}  // namespace

TEST_F(CurveCoincidence, SameNodeIsCoincidentWhateverItsKind)
{
    node* l = line({0, 0, 0}, X);
    EXPECT_EQ(COI_curve_curve(l, l, NULL_DOUBLE), 0);
    node* odd = DS_alloc_node(TRIMMED_CURVE_nt, 0, DS_temporary, nullptr);
    EXPECT_EQ(COI_curve_curve(odd, odd, NULL_DOUBLE), 0);
    // Two distinct nodes of a kind with no test fail.
    node* other = DS_alloc_node(TRIMMED_CURVE_nt, 0, DS_temporary, nullptr);
    EXPECT_EQ(COI_curve_curve(odd, other, NULL_DOUBLE), 4);
}

TEST_F(CurveCoincidence, LinesByDirectionOffsetDivergenceAndSense)
{
    const double tiny = 1e-12, just_under = 0.9e-11;  // radians
    struct {
        const char* name;
        node* a;
        node* b;
        int expected;
    } cases[] = {
        {"one axis, opposite directions", line({0, 0, 0}, X), line({5, 0, 0}, -1.0 * X), 1},
        {"the same, one of sense '-'", line({0, 0, 0}, X), line({5, 0, 0}, -1.0 * X, '-'), 0},
        {"parallel, apart by more than t", line({0, 0, 0}, X), line({0, 2 * t, 0}, X), 3},
        {"angle whose squared sine exceeds the precision's square", line({0, 0, 0}, X),
         line({0, 0, 0}, {1, 1.1e-11, 0}), 3},
        {"t/2 across, 1e-12 apart: stays within t over the model", line({0, 0, 0}, X),
         line({0, 0.5 * t, 0}, {std::cos(tiny), std::sin(tiny), 0}), 0},
        {"t/2 across, 0.9e-11 apart: may diverge beyond t", line({0, 0, 0}, X),
         line({0, 0.5 * t, 0}, {std::cos(just_under), std::sin(just_under), 0}), 2},
    };
    for (const auto& k : cases) EXPECT_EQ(COI_curve_curve(k.a, k.b, NULL_DOUBLE), k.expected) << k.name;
}

TEST_F(CurveCoincidence, CirclesAndEllipsesInClosedForm)
{
    struct {
        const char* name;
        node* a;
        node* b;
        int expected;
    } cases[] = {
        {"radius difference of exactly t passes", circle({0, 0, 0}, Z, 1.0), circle({0, 0, 0}, Z, 1.0 + t), 0},
        {"radius difference of 1.5 t", circle({0, 0, 0}, Z, 1.0), circle({0, 0, 0}, Z, 1.0 + 1.5 * t), 3},
        {"opposite normals", circle({0, 0, 0}, Z, 1.0), circle({0, 0, 0}, -1.0 * Z, 1.0), 1},
        {"tilted so that r sin exceeds t", circle({0, 0, 0}, Z, 1.0),
         circle({0, 0, 0}, MAT_normalise({0, 2 * t, 1}), 1.0), 3},
        {"centres apart", circle({0, 0, 0}, Z, 1.0), circle({2 * t, 0, 0}, Z, 1.0), 3},
        {"circle and ellipse of equal radii", circle({0, 0, 0}, Z, 2.0), ellipse({0, 0, 0}, Z, X, 2.0, 2.0), 0},
        {"ellipse and circle, opposite normals", ellipse({0, 0, 0}, -1.0 * Z, X, 2.0, 2.0), circle({0, 0, 0}, Z, 2.0),
         1},
        {"circle and a true ellipse", circle({0, 0, 0}, Z, 2.0), ellipse({0, 0, 0}, Z, X, 2.0, 1.0), 3},
        {"equal ellipses", ellipse({1, 2, 3}, Z, X, 3.0, 1.0), ellipse({1, 2, 3}, Z, X, 3.0, 1.0), 0},
        {"ellipses turned a right angle", ellipse({1, 2, 3}, Z, X, 3.0, 1.0), ellipse({1, 2, 3}, Z, Y, 3.0, 1.0), 3},
    };
    for (const auto& k : cases) EXPECT_EQ(COI_curve_curve(k.a, k.b, NULL_DOUBLE), k.expected) << k.name;
}

TEST_F(CurveCoincidence, LineAgainstClosedCurvesIsRefusedWithoutAPointTest)
{
    // The line passes through points of both curves; still 3 at once.
    node* l = line({-1, 0, 0}, X);
    EXPECT_EQ(COI_curve_curve(l, circle({0, 0, 0}, Z, 1.0), NULL_DOUBLE), 3);
    EXPECT_EQ(COI_curve_curve(b_curve(true), line({0, 0, 0}, X), NULL_DOUBLE), 3);
}

namespace {

// An old-style PARACURVE over one cubic Bezier segment of the given four
// control points, on the temporary frame.
node* coi_curves_test_paracurve(const double* polygon)
{
    node* segment = reinterpret_cast<node*>(GDS_create_basic_segment(3, 4, polygon, DS_temporary));
    auto* bezier = reinterpret_cast<BEZIER_CURVE_s*>(DS_alloc_node(BEZIER_CURVE_nt, 1, DS_temporary, nullptr));
    bezier->vertex_dimension = 3;
    bezier->order = 4;
    bezier->segment_count = 1;
    bezier->segment[0] = segment;
    auto* composite = reinterpret_cast<CPC_s*>(DS_alloc_node(CPC_nt, 0, DS_temporary, nullptr));
    composite->bezier = bezier;
    composite->sense = '+';
    auto* para = reinterpret_cast<PARACURVE_s*>(DS_alloc_node(PARACURVE_nt, 0, DS_temporary, nullptr));
    para->cpc = composite;
    para->seg = 0;
    para->sense = '+';
    return reinterpret_cast<node*>(para);
}

}  // namespace

// An old-style PARACURVE against an open B-curve: both open and of
// different kinds, so their ends decide, the PARACURVE's taken from the
// first and last control points of its segment.
TEST_F(CurveCoincidence, OpenParacurveAgainstABCurveByItsSegmentEnds)
{
    const double polygon[12] = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
    node* para = coi_curves_test_paracurve(polygon);
    const auto bezier_curve = [](const double* points) {
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, 4, points, 2, knots, mults, false, false, false, DS_temporary));
    };
    const double apart[12] = {0, 5, 0, 1, 6, 0, 2, 6, 0, 3, 5, 0};
    struct {
        const char* name;
        node* other;
        int expected;
    } cases[] = {
        {"the same cubic: both ends meet", bezier_curve(polygon), 2},
        {"a cubic five units away", bezier_curve(apart), 3},
    };
    for (const auto& k : cases) {
        report_capture reports;
        EXPECT_EQ(COI_curve_curve(para, k.other, NULL_DOUBLE), k.expected) << k.name;
        for (const captured_report& r : reports.all())
            EXPECT_EQ(r.format, "Old style parametric geometry code deleted") << k.name;
    }
}

TEST_F(CurveCoincidence, OpenCurvesCountEachEndTheFirstCurvesEndMeets)
{
    // A Bezier piece of an old-style curve, on which no point test can be
    // made: only the end matching of the open/open test can find its ends.
    const double polygon[12] = {0, 0, 0, 1, 1, 0, 2, 1, 0, 3, 0, 0};
    node* old_style = coi_curves_test_paracurve(polygon);
    // A short cubic from `from` along x, 0.03 long.
    const auto short_cubic = [](vector from) {
        const double points[12] = {from.x,        from.y, 0, from.x + 0.01, from.y + 0.005, 0,
                                   from.x + 0.02, from.y + 0.005, 0, from.x + 0.03, from.y, 0};
        const double knots[2] = {0, 1};
        const int mults[2] = {4, 4};
        return reinterpret_cast<node*>(
            GDS_create_b_curve(3, 3, 4, points, 2, knots, mults, false, false, false, DS_temporary));
    };
    const double tolerance = 0.05;
    struct {
        const char* name;
        node* first;
        node* second;
        int expected;
    } cases[] = {
        {"both ends of a short first curve at the start of the second", short_cubic({0, 0, 0}), old_style, 2},
        {"the first curve's end at both ends of a short second curve", old_style, short_cubic({3, 0, 0}), 2},
        {"a short curve away from both ends", short_cubic({1.5, -2, 0}), old_style, 3},
    };
    for (const auto& k : cases) {
        report_capture reports;
        EXPECT_EQ(COI_curve_curve(k.first, k.second, tolerance), k.expected) << k.name;
        for (const captured_report& r : reports.all())
            EXPECT_EQ(r.format, "Old style parametric geometry code deleted") << k.name;
    }
}

TEST_F(CurveCoincidence, BCurvesByTheirPolygons)
{
    node* a = b_curve();
    node* b = b_curve();
    EXPECT_EQ(COI_curve_curve(a, b, NULL_DOUBLE), 0);
    reinterpret_cast<B_CURVE_s*>(b)->sense = '-';
    EXPECT_EQ(COI_curve_curve(a, b, NULL_DOUBLE), 1);
    // A vertex moved away from the middle: the mid points differ.
    node* c = b_curve();
    reinterpret_cast<B_CURVE_s*>(c)->nurbs->bspline_vertices->vertices[7] += 0.5;
    EXPECT_EQ(COI_curve_curve(a, c, NULL_DOUBLE), 3);
}

TEST_F(CurveCoincidence, PeCurvesWithShortDataOrARingOfDefinitionsAreNotMatched)
{
    node* l = line({0, 0, 0}, X);
    // Two kind-2 curves over one line with six reals each would be
    // compared by their definitions; with one real each the record is too
    // short for its kind, so they are compared by their (absent) trees.
    const std::vector<double> six{0, 0, 0, 1, 1, 1}, one{0};
    node* short_1 = pe_kind2(one, l);
    node* short_2 = pe_kind2(one, l);
    const int code = COI_curve_curve(short_1, short_2, NULL_DOUBLE);
    EXPECT_EQ(code, 2);

    node* full_1 = pe_kind2(six, l);
    node* full_2 = pe_kind2(six, l);
    EXPECT_EQ(COI_curve_curve(full_1, full_2, NULL_DOUBLE), 0);

    // Each defined by the other: the walk is bounded and ends undecided.
    node* ring_1 = pe_kind2(six, l);
    node* ring_2 = pe_kind2(six, ring_1);
    reinterpret_cast<PE_CURVE_s*>(ring_1)->internal_geom[0] = ring_2;
    EXPECT_EQ(COI_curve_curve(ring_1, ring_2, NULL_DOUBLE), 2);
}

// An internal piece (kind 3) of another PE curve against an external PE
// curve: the inner curve's segment tree is compared with the external one's;
// an inner curve of another kind, as a damaged file may hold, has no tree
// and leaves the answer undecided.
TEST_F(CurveCoincidence, PePieceAgainstAnExternalCurveComparesTheInnerTree)
{
    const double vertices[12] = {0, 0, 0, 1, 0.5, 0, 2, 0.5, 1, 3, 0, 1};
    const auto external_on = [&](const double* v) {
        node* segment = reinterpret_cast<node*>(GDS_create_basic_segment(3, 4, v, DS_temporary));
        return reinterpret_cast<node*>(GDS_create_pe_curve(nullptr, 'E', nullptr, segment, 0, nullptr, '+',
                                                           DS_temporary));
    };
    const auto piece_of = [](node* inner) {
        const double reals[2] = {0.0, 1.0};
        auto* data = GDS_create_int_pe_data(3, 2, reals, 0, nullptr, DS_temporary);
        node* geom[1] = {inner};
        return reinterpret_cast<node*>(
            GDS_create_pe_curve(reinterpret_cast<node*>(data), 'I', nullptr, nullptr, 1, geom, '+', DS_temporary));
    };
    node* external = external_on(vertices);
    double moved[12];
    std::copy(vertices, vertices + 12, moved);
    moved[10] += 0.5;
    struct {
        const char* name;
        node* inner;
        int expected;
    } cases[] = {
        {"the external curve itself", external, 0},
        {"another external curve on the same tree", external_on(vertices), 0},
        {"an external curve on another tree", external_on(moved), 2},
        {"a line, which has no tree", line({0, 0, 0}, {0.3, 0.4, 1.0}), 2},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(COI_curve_curve(piece_of(k.inner), external, NULL_DOUBLE), k.expected) << k.name;
        EXPECT_EQ(COI_curve_curve(external, piece_of(k.inner), NULL_DOUBLE), k.expected) << k.name << ", swapped";
    }
}

TEST_F(CurveCoincidence, ConicsAgainstAPlane)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 1}, Z, DS_temporary, X));
    struct {
        const char* name;
        node* curve;
        int expected;
    } cases[] = {
        {"a line in the plane", line({3, 4, 1}, {1, 1, 0}), 0},
        {"a line t/2 above it", line({3, 4, 1 + 0.5 * t}, X), 0},
        {"a line 2t above it", line({3, 4, 1 + 2 * t}, X), 3},
        {"a line that climbs", line({3, 4, 1}, {1, 0, 1e-9}), 3},
        {"a circle in the plane", circle({1, 1, 1}, -1.0 * Z, 5.0), 0},
        {"a circle tilted by r sin above t", circle({1, 1, 1}, MAT_normalise({0, 1e-8, 1}), 5.0), 3},
        {"an ellipse in the plane", ellipse({0, 0, 1}, Z, X, 4.0, 1.0), 0},
        {"an ellipse across the plane", ellipse({0, 0, 1}, Y, X, 4.0, 1.0), 3},
    };
    for (const auto& k : cases) {
        unsigned char partial = 9;
        EXPECT_EQ(COI_curve_surface(&partial, k.curve, plane, true), k.expected) << k.name;
        EXPECT_EQ(partial, 0) << k.name;
    }
    // Fixed answers of the table: a line against a sphere, any conic
    // against a pipe or a PE surface, and any of them without a surface.
    node* sphere = reinterpret_cast<node*>(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, Z, X));
    unsigned char partial = 0;
    EXPECT_EQ(COI_curve_surface(&partial, line({0, 0, 0}, X), sphere, false), 3);
    EXPECT_EQ(COI_curve_surface(&partial, circle({0, 0, 0}, Z, 1.0), nullptr, false), 2);
    EXPECT_EQ(COI_curve_surface(&partial, ellipse({0, 0, 0}, Z, X, 2, 1), nullptr, true), 2);
}

TEST_F(CurveCoincidence, IntersectionsPairTheirSurfacesStraightBeforeCrossed)
{
    // Planes parallel to z = 0 at heights in units of the tolerance: within
    // it of each other they coincide, so the pairing depends on which pairs
    // are asked.
    const auto level = [](double height) {
        return reinterpret_cast<node*>(GDS_create_plane({0, 0, height * t}, Z, DS_temporary, X));
    };
    const auto upright = [] { return reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, Y, DS_temporary, X)); };
    // Both curves run from the origin to (1, 0, 0), charted there.
    const auto along_x = [](node* first, node* second) {
        hvec from{}, to{};
        from.pvec = {0, 0, 0}, to.pvec = X;
        from.tangent = to.tangent = X;
        from.t = 0, to.t = 1;
        return reinterpret_cast<node*>(charted_intersection(first, second, {from, to}));
    };
    node* a = level(0);
    node* b = upright();
    struct row {
        const char* name;
        node* first;
        node* second;
        int expected;
    };
    const row rows[] = {
        // The first straight pair coincides and the second does not; the
        // crossed pairs would both coincide, but are not asked: undecided,
        // the shared ends keep it open.
        {"first straight pair coincident", along_x(a, level(0.9)), along_x(level(0.5), level(-0.9)), 2},
        // No straight pair coincides and both crossed pairs do, with equal
        // senses: the surfaces swapped reverse the curve.
        {"crossed pairs only", along_x(a, b), along_x(upright(), level(0)), 1},
    };
    for (const row& r : rows) EXPECT_EQ(COI_curve_curve(r.first, r.second, NULL_DOUBLE), r.expected) << r.name;
}
