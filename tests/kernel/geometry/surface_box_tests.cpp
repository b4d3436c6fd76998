// Boxes of whole surfaces and of parameter regions: closed forms against
// their known values, region boxes against dense samples of the regions,
// the B-surface cache and region record, and the failures that must give
// no box rather than a box of null doubles.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/facet/pwl.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/qsu.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const vector X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// Going through void* lets one helper take a pointer to any node struct, but the compiler checks
// nothing: the argument must really be the address of a node.
node* as_node(void* p) { return static_cast<node*>(p); }

// For failure messages. std::to_string prints six decimals, so two bounds that differ by less than
// about 1e-6 can look equal in the text although the check failed.
std::string text(const box& b)
{
    return "[" + std::to_string(b.x.low) + ", " + std::to_string(b.x.high) + "] x [" + std::to_string(b.y.low) +
           ", " + std::to_string(b.y.high) + "] x [" + std::to_string(b.z.low) + ", " + std::to_string(b.z.high) +
           "]";
}

// Compares the six bounds one by one without stopping at the first mismatch, so a failure shows
// how many sides are wrong. A tolerance of 0.0 demands equal doubles, which the cache tests rely
// on.
void expect_box(const box& got, const box& want, double tol, const std::string& what)
{
    const double g[6] = {got.x.low, got.x.high, got.y.low, got.y.high, got.z.low, got.z.high};
    const double w[6] = {want.x.low, want.x.high, want.y.low, want.y.high, want.z.low, want.z.high};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(g[k], w[k], tol) << what << ": got " << text(got);
}

// The box is closed and widened by tol on each side, so a flat box such as z in [0, 0] still holds
// points that are off by rounding.
bool holds(const box& b, vector p, double tol)
{
    return p.x >= b.x.low - tol && p.x <= b.x.high + tol && p.y >= b.y.low - tol && p.y <= b.y.high + tol &&
           p.z >= b.z.low - tol && p.z <= b.z.high + tol;
}

// Every point of a 25 x 25 grid over the region lies in the box.
void expect_samples_inside(const box& b, node* surface, interval u, interval v, const std::string& what)
{
    // A fatal assertion returns from this helper only. The calling test goes on with its next
    // case, so nothing after a call may assume that the samples were taken.
    ASSERT_NE(b.x.low, NULL_DOUBLE) << what;
    const int n = 24;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            // Works for an interval given high end first: for {5.5, 4.0} the step is negative and
            // the samples run down from 5.5 to 4.0. Equal ends give the same parameter 25 times.
            const double s = u.low + (u.high - u.low) * i / n, t = v.low + (v.high - v.low) * j / n;
            svec at{};
            ASSERT_LE(QSU_svec_at_parms(&at, nullptr, 0, 0, s, t, surface, false, false), 2) << what;
            // Tests containment only. A box far larger than the region passes, so tightness needs
            // expect_box with known bounds.
            EXPECT_TRUE(holds(b, at.pvec, 1e-9)) << what << ": (" << s << ", " << t << ") -> (" << at.pvec.x << ", "
                                                 << at.pvec.y << ", " << at.pvec.z << ") outside " << text(b);
        }
}

// Vertices are a flat list of x, y, z with the v index running fastest. Knots are distinct values
// with a parallel list of multiplicities, whose sum must be vertices + degree + 1 in that
// direction: 2 + 2 = 2 + 1 + 1 for the bilinear case. The knot counts come from uk and vk alone,
// so um and vm must be just as long. Only u can be periodic here.
B_SURFACE_s* b_surface(int u_degree, int v_degree, int nu, int nv, const std::vector<double>& vertices,
                       const std::vector<double>& uk, const std::vector<int>& um, const std::vector<double>& vk,
                       const std::vector<int>& vm, bool u_periodic = false)
{
    return GDS_create_b_surface_of_data(u_degree, v_degree, nu, nv, vertices.data(), int(uk.size()), int(vk.size()),
                                        uk.data(), vk.data(), um.data(), vm.data(), u_periodic, false, u_periodic,
                                        false, false, 3, '+', DS_temporary);
}

// x = u, y = v, z = 0 over [0, 1] x [0, 1].
B_SURFACE_s* bilinear()
{
    // The vertices in order are (0,0), (0,1), (1,0), (1,1) in x and y, with v fastest, which is
    // what makes x follow u and y follow v.
    return b_surface(1, 1, 2, 2, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0}, {0, 1}, {2, 2}, {0, 1}, {2, 2});
}

// Fills nu * nv vertices in the order b_surface expects, b (the v index) innermost. Each
// coordinate depends on both indices, so the net is neither flat nor aligned with the axes; vertex
// (0, 0) is (0, 0.3, 0).
std::vector<double> wavy_net(int nu, int nv)
{
    std::vector<double> v;
    for (int a = 0; a < nu; ++a)
        for (int b = 0; b < nv; ++b) {
            v.push_back(a + 0.2 * std::sin(b));
            v.push_back(b + 0.3 * std::cos(a));
            v.push_back(std::sin(0.9 * a + 0.4 * b) + 0.1 * a * b);
        }
    return v;
}

// A clamped bicubic of n x n spans over [0, n] in each direction.
B_SURFACE_s* bicubic_spans(int n)
{
    // End knots of multiplicity 4 clamp the cubic. For n = 3 the knots 0, 1, 2, 3 carry 4, 1, 1,
    // 4, a sum of 10, which matches n + 3 = 6 vertices + degree 3 + 1.
    std::vector<double> knots;
    std::vector<int> mults;
    for (int i = 0; i <= n; ++i) {
        knots.push_back(i);
        mults.push_back(i == 0 || i == n ? 4 : 1);
    }
    return b_surface(3, 3, n + 3, n + 3, wavy_net(n + 3, n + 3), knots, mults, knots, mults);
}

// Primes the record as if the whole of `b` had just been extracted into it:
// its data is a copy of the surface's own (the whole-surface piece of a
// clamped surface is the surface), keyed by the natural ranges.
void prime_with_whole_surface(QSU_region* region, B_SURFACE_s* b, const std::function<B_SURFACE_s*()>& twin)
{
    // The record must be empty on entry, because its data pointer is overwritten without being
    // freed.
    const NURBS_SURF_s* n = b->nurbs;
    // The data comes from a second surface, not from b, since QSU_free_region later frees what the
    // record holds and b must keep its own. So twin has to build exactly the same surface as b.
    region->data = twin()->nurbs;
    // Room for the net plus two degrees more in each direction: the bilinear surface gives (2 + 2)
    // * (2 + 2) * 3 = 48 doubles, a cubic with 6 x 6 vertices 12 * 12 * 3 = 432.
    region->n_vertex_doubles = (n->n_u_vertices + 2 * n->u_degree) * (n->n_v_vertices + 2 * n->v_degree) * n->vertex_dim;
    region->n_u_knots = n->n_u_knots + 2;
    region->n_v_knots = n->n_v_knots + 2;
    // The surface pointer and both ranges together form the key: a request matches this record
    // only for b itself over its natural ranges.
    region->surface = as_node(b);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(b));
    region->u = space.u;
    region->v = space.v;
}

// Returns a reference to one static object that each call refills, so a result is good only until
// the next call. Copy it if two surfaces are to be compared.
const QSU_p_space_class& space_of(B_SURFACE_s* b)
{
    static QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(b));
    return space;
}

}  // namespace

// ---------------------------------------------------------------- whole surfaces

TEST_F(Evaluation, WholeSurfaceBoxesByKind)
{
    node* line = as_node(GDS_create_line({0, 0, 0}, X, DS_temporary));
    // For status 2 the loop looks for null bounds and does not read expected; null_box only fills
    // the slot.
    struct whole_case {
        const char* name;
        node* surface;
        int status;
        box expected;
    };
    // A torus point lies R + r cos v from the axis and r sin v along it. R 3, r 1 reaches 4 across
    // and 1 along. For R -0.6 the distance reaches 0.4 and stays non-negative only while cos v >=
    // 0.6, so the height ends at sqrt(1 - 0.36) = 0.8. About x from (1, 2, 3) the ranges are 1 +-
    // 1, 2 +- 4 and 3 +- 4.
    const whole_case cases[] = {
        {"plane has no finite box", as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X)), 2, null_box},
        {"cylinder has no finite box", as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X)), 2,
         null_box},
        {"cone has no finite box",
         as_node(GDS_create_cone({0, 0, 0}, Z, 1, std::sin(0.3), std::cos(0.3), '+', DS_temporary, X)), 2, null_box},
        {"swept surface has no finite box", as_node(GDS_create_swept_surf(line, Z, '+', DS_temporary)), 2, null_box},
        {"sphere of radius 2", as_node(GDS_create_sphere({0, 0, 0}, 2, '+', DS_temporary, Z, X)), 1,
         {{-2, 2}, {-2, 2}, {-2, 2}}},
        {"torus R 3 r 1", as_node(GDS_create_torus({0, 0, 0}, Z, 3, 1, '+', DS_temporary, X)), 1,
         {{-4, 4}, {-4, 4}, {-1, 1}}},
        {"lemon torus R -0.6 r 1", as_node(GDS_create_torus({0, 0, 0}, Z, -0.6, 1, '+', DS_temporary, X)), 1,
         {{-0.4, 0.4}, {-0.4, 0.4}, {-0.8, 0.8}}},
        {"torus off centre about x", as_node(GDS_create_torus({1, 2, 3}, X, 3, 1, '+', DS_temporary, Y)), 1,
         {{0, 2}, {-2, 6}, {-1, 7}}},
    };
    report_capture reports;
    for (const whole_case& c : cases) {
        box b{};
        EXPECT_EQ(QSU_box(&b, c.surface), c.status) << c.name;
        if (c.status == 2) {
            EXPECT_EQ(b.x.low, NULL_DOUBLE) << c.name;
            EXPECT_EQ(b.z.high, NULL_DOUBLE) << c.name;
        } else {
            expect_box(b, c.expected, 1e-12, c.name);
        }
    }
    // Having no finite box is an ordinary answer for these kinds. It shares status 2 with the
    // unknown surface of the next test, and only the report tells the two apart.
    EXPECT_TRUE(reports.all().empty()) << "no kind above is reported";
}

TEST_F(Evaluation, WholeBoxOfAnUnknownSurfaceIsReported)
{
    report_capture reports;
    for (int type : {PIPE_nt, BLEND_BOUND_nt, LINE_nt}) {
        // Cleared for each type, so that the count of one below belongs to this type and a report
        // left from the one before cannot satisfy it.
        reports.clear();
        node* odd = DS_alloc_node(type, 0, DS_temporary, nullptr);
        box b{};
        EXPECT_EQ(QSU_box(&b, odd), 2) << type;
        EXPECT_EQ(b.x.low, NULL_DOUBLE);
        ASSERT_EQ(reports.all().size(), 1u) << type;
        EXPECT_EQ(reports.all()[0].format, "received unknown surface;- $node\n");
        EXPECT_EQ(reports.all()[0].error_class, ERR_mild_internal);
        EXPECT_EQ(reports.all()[0].routine, "QSU_box");
    }
}

// Shows the cache in two steps: the first call must leave its result in the surface's data, and
// the second must return what is stored there instead of computing again.
TEST_F(Evaluation, BSurfaceWholeBoxIsComputedOnceAndCached)
{
    B_SURFACE_s* b = bicubic_spans(3);
    box first{};
    ASSERT_EQ(QSU_box(&first, as_node(b)), 0);
    box control{};
    // Computed straight from the net as a reference. Both boxes come from the same control
    // vertices, so they are compared with tolerance 0.0.
    ASSERT_EQ(BSU_box(&control, b->nurbs, NULL_INT, NULL_INT, NULL_INT, NULL_INT), 0);
    expect_box(first, control, 0.0, "the control-vertex box");
    SURFACE_DATA_s* data = QSU_b_surf_init_data(b);
    expect_box(data->bx, control, 0.0, "the cache holds it");

    // A second call reads the cache: a marked cache value comes back.
    const box marked{{-7, 7}, {-8, 8}, {-9, 9}};
    // A value the net cannot produce: its x stays within -0.2 to 5.2. If the second call
    // recomputed the box, -7 to 7 could not come back.
    data->bx = marked;
    box second{};
    ASSERT_EQ(QSU_box(&second, as_node(b)), 0);
    expect_box(second, marked, 0.0, "the second box is the cached one");
}

// An offset takes its extent from the surface below it, so an unbounded plane leaves its offset
// without a box, with the same status 2 and null bounds.
TEST_F(Evaluation, OffsetOfAPlaneHasNoBox)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(plane, 0.5, '+', DS_temporary));
    box b{};
    EXPECT_EQ(QSU_box(&b, offset), 2);
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
}

// ---------------------------------------------------------------- region records and frames

TEST_F(Evaluation, RegionRecordStartsEmptyAndFreesItsDataOnce)
{
    QSU_region region{};
    // Fills the record with non-zero bytes first, so the checks below pass only if QSU_init_region
    // sets these fields itself rather than relying on zeroed memory.
    std::memset(&region, 0x5a, sizeof region);
    QSU_init_region(&region);
    EXPECT_EQ(region.u.low, NULL_DOUBLE);
    EXPECT_EQ(region.v.high, NULL_DOUBLE);
    EXPECT_EQ(region.surface, nullptr);
    EXPECT_EQ(region.data, nullptr);
    EXPECT_EQ(region.n_vertex_doubles + region.n_u_knots + region.n_v_knots, 0);
    QSU_free_region(&region);  // nothing to free

    // From here the record owns the new data. The first argument is the number of vertex doubles,
    // which the capacity on the next line has to match.
    region.data = BGE_create_nurbs_surf(12, 2, 2);
    region.n_vertex_doubles = 12;
    QSU_free_region(&region);
    EXPECT_EQ(region.data, nullptr);
    EXPECT_EQ(region.n_vertex_doubles, 12) << "the capacities stay";
    // A second free must find the null pointer left by the first and do nothing.
    QSU_free_region(&region);

    // The record from QSU_create_region comes back already empty, without a call to
    // QSU_init_region, and goes back through QSU_delete_region.
    QSU_region* made = QSU_create_region();
    EXPECT_EQ(made->data, nullptr);
    QSU_delete_region(made);
}

// In the frame, range[1] holds the range of cos u and range[2] that of sin u for this unit
// cylinder. Both must come out low end first whichever way round the angles are given.
TEST_F(Evaluation, AngleRangesOfFramesEitherWayRound)
{
    auto* cylinder = GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X);
    struct frame_case {
        const char* name;
        interval u;
        interval cos_range;
        interval sin_range;
    };
    // The ends of the interval give the bounds unless a turning point lies inside. Across pi both
    // ends have cosine -sqrt(0.5), but pi itself brings -1. In the last case 3.5 pi lies inside,
    // so the sine reaches -1, while the cosine has no turning point there and runs from cos 1.4 pi
    // to cos 1.6 pi, about -0.309 to 0.309.
    const frame_case cases[] = {
        {"quarter turn", {0, pi / 2}, {0, 1}, {0, 1}},
        {"quarter turn given high end first", {pi / 2, 0}, {0, 1}, {0, 1}},
        {"whole turn", {0, two_pi}, {-1, 1}, {-1, 1}},
        {"across pi", {3 * pi / 4, 5 * pi / 4}, {-1, -std::sqrt(0.5)}, {-std::sqrt(0.5), std::sqrt(0.5)}},
        {"across the seam, negative angles", {-pi / 4, pi / 4}, {std::sqrt(0.5), 1}, {-std::sqrt(0.5), std::sqrt(0.5)}},
        {"across 3 pi / 2 a turn later", {2 * pi + 1.4 * pi, 2 * pi + 1.6 * pi}, {std::cos(1.4 * pi), std::cos(1.6 * pi)},
         {-1, std::sin(1.4 * pi)}},
    };
    for (const frame_case& c : cases) {
        QSU_region_frame frame{};
        QSU_cylinder_region_frame(&frame, cylinder, c.u, {0, 1});
        EXPECT_EQ(frame.kind, 3) << c.name;
        EXPECT_NEAR(frame.range[1].low, c.cos_range.low, 1e-12) << c.name;
        EXPECT_NEAR(frame.range[1].high, c.cos_range.high, 1e-12) << c.name;
        EXPECT_NEAR(frame.range[2].low, c.sin_range.low, 1e-12) << c.name;
        EXPECT_NEAR(frame.range[2].high, c.sin_range.high, 1e-12) << c.name;
    }
    box b{};
    // The same quarter turn through the public call: cosine, sine and height each run from 0 to 1,
    // so the box is the unit cube.
    ASSERT_EQ(QSU_reg_box(&b, nullptr, as_node(cylinder), {0, pi / 2}, {0, 1}, 0), 0);
    expect_box(b, {{0, 1}, {0, 1}, {0, 1}}, 1e-12, "quarter cylinder");

    // v runs from pole to pole, so the extent along the axis, range[0], is 2 sin v from -2 to 2,
    // whatever part of the turn u covers.
    QSU_region_frame sphere_frame{};
    QSU_sphere_region_frame(&sphere_frame, GDS_create_sphere({0, 0, 0}, 2, '+', DS_temporary, Z, X), {0, 1},
                            {-pi / 2, pi / 2});
    EXPECT_NEAR(sphere_frame.range[0].low, -2, 1e-12);
    EXPECT_NEAR(sphere_frame.range[0].high, 2, 1e-12);
}

// ---------------------------------------------------------------- region boxes

TEST_F(Evaluation, AnalyticRegionBoxesHoldTheirRegions)
{
    // An axis of (1, 2, 2) / 3 has a share in x, y and z, so each side of a box mixes several
    // frame ranges; an axis along Z would hide an error in that mixing. The cross product with Z
    // gives a reference direction perpendicular to the axis, as the constructors are given
    // elsewhere here.
    const vector tilted = MAT_normalise({1, 2, 2});
    const vector across = MAT_normalise(cross(tilted, Z));
    struct region_case {
        const char* name;
        node* surface;
        interval u;
        interval v;
    };
    // Besides plain ranges, the cases cover angles given high end first, negative angles that
    // cross the seam at 0, and a sphere band whose widest circle lies inside the region and not on
    // its edge.
    const region_case cases[] = {
        {"plane rectangle", as_node(GDS_create_plane({1, 0, 0}, tilted, DS_temporary, across)), {0, 2}, {-1, 3}},
        {"cylinder half turn", as_node(GDS_create_cylinder({0, 1, 0}, tilted, 2, '+', DS_temporary, across)),
         {0.3, 0.3 + pi}, {-1, 2}},
        {"cylinder angles high end first",
         as_node(GDS_create_cylinder({0, 1, 0}, tilted, 2, '+', DS_temporary, across)), {5.5, 4.0}, {0, 1}},
        {"cone across the seam",
         as_node(GDS_create_cone({0, 0, 1}, tilted, 1.5, std::sin(0.4), std::cos(0.4), '+', DS_temporary, across)),
         {-1.0, 1.2}, {-1, 2}},
        {"sphere cap", as_node(GDS_create_sphere({1, 1, 1}, 2, '+', DS_temporary, tilted, across)), {1, 4},
         {0.2, 1.5}},
        {"sphere band across the equator", as_node(GDS_create_sphere({1, 1, 1}, 2, '+', DS_temporary, tilted, across)),
         {-2, 2}, {-0.7, 0.4}},
        {"torus patch", as_node(GDS_create_torus({0, 0, 0}, tilted, 3, 1, '+', DS_temporary, across)), {2, 5},
         {-2.5, 0.5}},
        {"torus angles high end first", as_node(GDS_create_torus({0, 0, 0}, tilted, 3, 1, '+', DS_temporary, across)),
         {1.0, -1.0}, {3.0, 1.0}},
    };
    for (const region_case& c : cases) {
        box b{};
        ASSERT_EQ(QSU_reg_box(&b, nullptr, c.surface, c.u, c.v, 0), 0) << c.name;
        expect_samples_inside(b, c.surface, c.u, c.v, c.name);
    }
}

// For flat regions the box can be checked for tightness as well as containment, so the bounds are
// worked out by hand and compared almost to rounding.
TEST_F(Evaluation, RegionBoxesOfPlanesAndSweptLinesAreExact)
{
    box b{};
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    ASSERT_EQ(QSU_reg_box(&b, nullptr, plane, {0, 2}, {0, 3}, 0), 0);
    expect_box(b, {{0, 2}, {0, 3}, {0, 0}}, 1e-15, "plane");

    // A point is (1, u + 0.5 v, 2 v). With u in -1 to 1 and v in 1 to 3, y runs from -1 + 0.5 to 1
    // + 1.5 and z from 2 to 6. The direction is not of unit length, so the expected box also shows
    // that v multiplies it as given.
    node* line = as_node(GDS_create_line({1, 0, 0}, Y, DS_temporary));
    node* swept = as_node(GDS_create_swept_surf(line, {0, 0.5, 2}, '+', DS_temporary));
    ASSERT_EQ(QSU_reg_box(&b, nullptr, swept, {-1, 1}, {1, 3}, 0), 0);
    expect_box(b, {{1, 1}, {-0.5, 2.5}, {2, 6}}, 1e-15, "swept line");

    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, Z, 1, '+', DS_temporary, X));
    // b still holds the finite swept box, so the null bound checked next must have been written by
    // this call.
    ASSERT_EQ(QSU_reg_box(&b, nullptr, cylinder, null_interval, {0, 1}, 0), 2) << "unbounded: the whole box";
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
}

TEST_F(Evaluation, AnOffsetRegionBoxIsCutByAnApproximationOnlyWhereItCoversTheRegion)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, Z, DS_temporary, X));
    node* offset = as_node(GDS_create_offset_surf(plane, 0.5, '+', DS_temporary));
    // The thread's cached approximation of the offset, made over [0, 1] x
    // [0, 1]: a grid of 11 x 11 points pulled in to x = 0.9 u, so that the
    // boxes show where it was used.
    constexpr int n = 11;
    pwl_approximation a = PWL_empty_surface_approximation();
    // Ties the approximation to this offset node; the parameter box set below is what decides
    // which of the regions it covers.
    a.geometry = offset;
    a.dtol = 0.01;
    a.surface.parameter_box = {{0, 1}, {0, 1}};
    // One block holds all three arrays: n * n points, then n * n u values, then n * n v values.
    // The two parameter pointers are offsets into it, so it must be sized and released as a whole.
    a.surface.points =
        static_cast<vector*>(DS_alloc(n * n * static_cast<int>(sizeof(vector) + 2 * sizeof(double)), 2, nullptr));
    a.surface.u_parms = reinterpret_cast<double*>(a.surface.points + n * n);
    a.surface.v_parms = a.surface.u_parms + n * n;
    a.surface.n_points = n * n;
    a.surface.n_rows = a.surface.n_cols = n;
    // Row i steps u and column j steps v, with the column index running fastest. Points and
    // parameters share the index i * n + j and have to stay in step.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = static_cast<double>(i) / (n - 1), v = static_cast<double>(j) / (n - 1);
            a.surface.points[i * n + j] = {0.9 * u, v, 0.5};
            a.surface.u_parms[i * n + j] = u;
            a.surface.v_parms[i * n + j] = v;
        }
    ASSERT_TRUE(PWL__cache_surface(&a));

    // In the first row, grid x runs from 0.9 * 0.1 to 0.9 * 0.4, or 0.08 to 0.37 once grown by
    // 0.01. Cut with the plane's own 0.2 to 0.4 that leaves 0.2 to 0.37. Over the full rectangle
    // the top is 0.9 + 0.01 = 0.91. In z the growth vanishes, because the region's own box is flat
    // at 0.5.
    struct row {
        const char* name;
        interval u, v;
        box want;
    } rows[] = {
        // Inside the rectangle: cut by the grid rows 0.1 to 0.4, grown by
        // the tolerance.
        {"covered", {0.2, 0.4}, {0.3, 0.6}, {{0.2, 0.37}, {0.3, 0.6}, {0.5, 0.5}}},
        {"covered to its edges", {0, 1}, {0, 1}, {{0, 0.91}, {0, 1}, {0.5, 0.5}}},
        // Reaching beyond it: the grid knows nothing of the rest, and the
        // box over the whole region stands.
        {"beyond in u", {0.5, 2}, {0.2, 0.8}, {{0.5, 2}, {0.2, 0.8}, {0.5, 0.5}}},
        {"beyond in v", {0.2, 0.4}, {-1, 0.5}, {{0.2, 0.4}, {-1, 0.5}, {0.5, 0.5}}},
        {"beyond in both", {0, 2}, {0, 3}, {{0, 2}, {0, 3}, {0.5, 0.5}}},
    };
    for (const row& r : rows) {
        box b{};
        ASSERT_EQ(QSU_reg_box(&b, nullptr, offset, r.u, r.v, 0), 0) << r.name;
        expect_box(b, r.want, 1e-9, r.name);
    }
    // Comes after the last row, because each covered case needs the approximation still in the
    // cache.
    PWL_notify_modification(offset);
}

TEST_F(Evaluation, AFailedSectionBoxGivesNoRegionBox)
{
    // A section the curve boxes cannot handle: its box stays null, and a
    // sweep of it must not pass for a finite box.
    node* odd = DS_alloc_node(POINT_nt, 0, DS_temporary, nullptr);
    node* swept = as_node(GDS_create_swept_surf(odd, Z, '+', DS_temporary));
    // The capture is not examined afterwards: the test fixes the status and the null bounds, not
    // whether the odd section is reported.
    report_capture reports;
    box b{};
    EXPECT_EQ(QSU_reg_box(&b, nullptr, swept, {0, 1}, {0, 1}, 0), 2);
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
    EXPECT_EQ(b.x.high, NULL_DOUBLE);
}

TEST_F(Evaluation, SpunRegionBoxesHoldTheirRegions)
{
    // Spun about Z, the line gives radius 2 + u / sqrt(2), about 1.29 at u = -1, so the region
    // stays off the axis. The circle lies in the x-z plane, centred 4 from the axis with radius 1,
    // and gives a torus.
    node* line = as_node(GDS_create_line({2, 0, 0}, MAT_normalise({1, 0, 1}), DS_temporary));
    node* circle = as_node(GDS_create_circle({4, 0, 1}, Y, 1, DS_temporary, X));
    struct spun_case {
        const char* name;
        node* profile;
        interval u;
        interval v;
    };
    const spun_case cases[] = {
        {"line profile, a cone", line, {-1, 2}, {0.5, 4.0}},
        {"circle profile, a torus", circle, {0.5, 4.0}, {-1.0, 2.5}},
        {"a single angle", circle, {0.0, 6.0}, {1.0, 1.0}},
    };
    for (const spun_case& c : cases) {
        node* spun = as_node(GDS_create_spun_surf(c.profile, {0, 0, 0}, Z, NULL_DOUBLE, NULL_DOUBLE, X, '+',
                                                  DS_temporary));
        box b{};
        // raised_by gives the name of the routine that raised a failure, or an empty string if
        // none did. The ASSERT_EQ inside returns from the lambda only, so a wrong status is
        // recorded but the case carries on.
        const std::string where = raised_by([&] { ASSERT_EQ(QSU_reg_box(&b, nullptr, spun, c.u, c.v, 0), 0); });
        // The check after this one would catch the same failure; this one comes first to give it a
        // clearer message.
        ASSERT_FALSE(where == "CNS_extracted_curve") << "extracted isoparameter curves failed: CNS_extracted_curve raised a failure";
        ASSERT_EQ(where, "") << c.name;
        expect_samples_inside(b, spun, c.u, c.v, c.name);
    }
}

// ---------------------------------------------------------------- B-surface regions

TEST_F(Evaluation, BSurfaceRegionsBeyondTheNaturalRangesAreExtrapolated)
{
    B_SURFACE_s* b = bilinear();
    struct beyond_case {
        const char* name;
        interval u;
        interval v;
        box expected;
    };
    // With x = u and y = v, a linear extension carries on unchanged, so each expected box is
    // simply the parameter rectangle at z = 0.
    const beyond_case cases[] = {
        {"wholly above in u", {2, 3}, {0, 1}, {{2, 3}, {0, 1}, {0, 0}}},
        {"wholly below in v", {0, 1}, {-3, -2}, {{0, 1}, {-3, -2}, {0, 0}}},
        {"beyond a corner", {2, 3}, {2, 3}, {{2, 3}, {2, 3}, {0, 0}}},
        {"beyond a corner below", {-3, -2}, {-1, -0.5}, {{-3, -2}, {-1, -0.5}, {0, 0}}},
    };
    for (const beyond_case& c : cases) {
        // A fresh, primed record for each case keeps one case from depending on what an earlier
        // call left in it.
        QSU_region region{};
        QSU_init_region(&region);
        prime_with_whole_surface(&region, b, bilinear);
        box out{};
        const std::string where = raised_by([&] { ASSERT_EQ(QSU_reg_box(&out, &region, as_node(b), c.u, c.v, 0), 0); });
        // Freed before the assertions, since a fatal one returns from the test and would leave the
        // record's data behind.
        QSU_free_region(&region);
        ASSERT_FALSE(where == "BSU_extract_region") << "region extraction failed: BSU_extract_region raised a failure";
        ASSERT_EQ(where, "") << c.name;
        expect_box(out, c.expected, 1e-12, c.name);
    }
}

TEST_F(Evaluation, BSurfaceRegionBeyondOneBoundaryAndAcrossTheOther)
{
    // The twisted net x = u, y = v, z = u v. The region lies wholly above
    // the range in u while v runs from inside to beyond its end: the part
    // beyond both boundaries (z up to 3 x 1.5) must be in the box too,
    // which the pushed-out sides alone (z up to 3) do not reach.
    const auto twisted = [] {
        return b_surface(1, 1, 2, 2, {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1}, {0, 1}, {2, 2}, {0, 1}, {2, 2});
    };
    B_SURFACE_s* b = twisted();
    QSU_region region{};
    QSU_init_region(&region);
    prime_with_whole_surface(&region, b, twisted);
    box out{};
    // Starts at a value the call is not expected to return, so a failure raised before the
    // assignment cannot pass for success.
    int status = -1;
    // One entry for each end of the interval: 0 within the natural range, 1 above it. Both ends of
    // u in 2 to 3 are above, while v starts inside at 0 and ends above at 1.5.
    const int u_sides[2] = {1, 1}, v_sides[2] = {0, 1};
    const std::string where = raised_by(
        [&] { status = QSU__b_surf_extension_box(&out, &region, b, {2, 3}, {0, 1.5}, u_sides, v_sides, &space_of(b)); });
    QSU_free_region(&region);
    ASSERT_EQ(where, "");
    ASSERT_EQ(status, 0);
    // Checks 11 x 11 points of the extended surface against z = u v directly. The last, (3, 1.5),
    // has z = 4.5 and is the one a box without the corner part would miss.
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) {
            const double u = 2 + 0.1 * i, v = 0.15 * j;
            EXPECT_TRUE(holds(out, {u, v, u * v}, 1e-12)) << u << ", " << v << " outside " << text(out);
        }
}

TEST_F(Evaluation, BSurfaceRegionsFromTheirSpans)
{
    B_SURFACE_s* b = bicubic_spans(6);
    node* s = as_node(b);
    QSU_region region{};
    QSU_init_region(&region);
    // The whole surface, a region whose ends fall on knots, and one whose ends fall inside spans,
    // where the box has to take in the partly covered spans too.
    const interval regions[][2] = {{{0, 6}, {0, 6}}, {{1, 4}, {2, 5}}, {{0.5, 3.5}, {1.5, 4.2}}};
    for (const auto& r : regions) {
        box out{};
        // The last argument is 1 here and 0 in the tests that extract a piece. Spans can reach
        // past the region, so only containment is checked.
        ASSERT_EQ(QSU_reg_box(&out, &region, s, r[0], r[1], 1), 0);
        expect_samples_inside(out, s, r[0], r[1], "span box");
    }
    EXPECT_EQ(region.data, nullptr) << "spans are boxed without extraction";
    QSU_free_region(&region);
}

TEST_F(Evaluation, PeriodicBSurfaceRegionAcrossTheSeamIsSplit)
{
    // u-periodic bicubic over 8 uniform spans, its first three rows repeated
    // at the end; v clamped over 4 spans.
    const int nu = 11, nv = 7;
    std::vector<double> vertices;
    for (int a = 0; a < nu; ++a)
        for (int c = 0; c < nv; ++c) {
            // a % 8 makes rows 8, 9 and 10 copies of rows 0, 1 and 2, which a cubic needs to close
            // smoothly over 8 spans.
            const double angle = two_pi * (a % 8) / 8;
            vertices.push_back(3 * std::cos(angle) + 0.1 * c);
            vertices.push_back(3 * std::sin(angle));
            vertices.push_back(c + 0.3 * std::sin(angle));
        }
    std::vector<double> uk;
    std::vector<int> um;
    // Fifteen simple knots match 11 vertices + degree 3 + 1. With no repeated end knots, the
    // natural u range is 3 to 11, one period of 8, and not the full 0 to 14.
    for (int i = 0; i <= 14; ++i) {
        uk.push_back(i);
        um.push_back(1);
    }
    B_SURFACE_s* b = b_surface(3, 3, nu, nv, vertices, uk, um, {0, 1, 2, 3, 4}, {4, 1, 1, 1, 4}, true);
    node* s = as_node(b);
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, s);
    ASSERT_EQ(space.u_start, QSU_periodic);
    const double H = space.u.high, L = space.u.low;
    // Five wide, under one period, and centred on the seam, so half of the region lies beyond the
    // high end.
    const interval u{H - 2.5, H + 2.5}, v{0.5, 3.5};
    box out{};
    ASSERT_EQ(QSU_reg_box(&out, nullptr, s, u, v, 1), 0);
    expect_samples_inside(out, s, {H - 2.5, H}, v, "before the seam");
    // The part from H to H + 2.5 is the same piece of surface as L to L + 2.5, so it is sampled
    // there, within the natural range.
    expect_samples_inside(out, s, {L, L + 2.5}, v, "after the seam");

    // The whole period or more is the natural range.
    int us[2], vs[2];
    // Twelve wide against a period of 8. The call rewrites the intervals it is given, hence the
    // copy of v.
    interval whole{L - 3, H + 1}, vv = v;
    EXPECT_TRUE(QSU_b_surf_region_sides(us, vs, &whole, &vv, &space));
    EXPECT_EQ(whole.low, L);
    EXPECT_EQ(whole.high, H);
}

TEST_F(Evaluation, BSurfaceRegionSidesAgainstTheNaturalRange)
{
    B_SURFACE_s* b = bilinear();
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, as_node(b));
    struct side_case {
        const char* name;
        interval u;
        int low_side, high_side;
    };
    // An end exactly on the boundary takes the side of the rest of the interval: {1, 2} counts as
    // wholly above although 1 belongs to the range. A single point on the boundary has no other
    // part and stays inside, so {1, 1} gives 0, 0.
    const side_case cases[] = {
        {"inside", {0.2, 0.7}, 0, 0},
        {"crossing below", {-1, 0.5}, -1, 0},
        {"crossing above", {0.5, 2}, 0, 1},
        {"wholly above", {2, 3}, 1, 1},
        {"wholly below", {-3, -2}, -1, -1},
        {"ends on the high end from above", {1, 2}, 1, 1},
        {"ends on the low end from below", {-2, 0}, -1, -1},
        {"a point above", {2, 2}, 1, 1},
        {"a point on the high end", {1, 1}, 0, 0},
    };
    for (const side_case& c : cases) {
        int us[2], vs[2];
        // Copies, because the routine takes pointers and can alter the intervals. v covers exactly
        // the natural range and its sides are not checked.
        interval u = c.u, v{0, 1};
        QSU_b_surf_region_sides(us, vs, &u, &v, &space);
        EXPECT_EQ(us[0], c.low_side) << c.name;
        EXPECT_EQ(us[1], c.high_side) << c.name;
    }
}

TEST_F(Evaluation, BSurfaceRegionRecordIsReusedAndRegrown)
{
    B_SURFACE_s* small = bilinear();
    B_SURFACE_s* large = bicubic_spans(4);
    QSU_region region{};
    QSU_init_region(&region);
    box first{}, second{};
    // The order matters: the small surface goes first, so the record it leaves has to grow for the
    // larger one. Both boxes are checked after the record is freed, which shows that they do not
    // depend on its data.
    const std::string where = raised_by([&] {
        ASSERT_EQ(QSU_reg_box(&first, &region, as_node(small), {0.2, 0.6}, {0.1, 0.9}, 0), 0);
        ASSERT_EQ(QSU_reg_box(&second, &region, as_node(large), {0.5, 3.5}, {0.5, 3.5}, 0), 0);
    });
    QSU_free_region(&region);
    ASSERT_FALSE(where == "BSU_extract_region") << "region extraction failed: BSU_extract_region raised a failure";
    ASSERT_EQ(where, "");
    expect_box(first, {{0.2, 0.6}, {0.1, 0.9}, {0, 0}}, 1e-12, "small surface");
    expect_samples_inside(second, as_node(large), {0.5, 3.5}, {0.5, 3.5}, "larger surface with the same record");
}

TEST_F(Evaluation, ARecordMadeForASmallBSurfaceIsRegrownForALargerOne)
{
    // The record holds data sized for the bilinear surface; a region of a
    // bicubic of 4 x 4 spans must not be extracted into it.
    B_SURFACE_s* small = bilinear();
    B_SURFACE_s* large = bicubic_spans(4);
    QSU_region region{};
    QSU_init_region(&region);
    prime_with_whole_surface(&region, small, bilinear);
    // 48 for the bilinear surface, kept here because the call below replaces the count.
    const int small_capacity = region.n_vertex_doubles;
    box out{};
    const std::string where =
        raised_by([&] { QSU_reg_box(&out, &region, as_node(large), {0.5, 3.5}, {0.5, 3.5}, 0); });
    // A failure raised by the extraction is accepted, since the point here is the room made for
    // it; the checks below apply in either case.
    EXPECT_TRUE(where == "" || where == "BSU_extract_region") << where;
    const NURBS_SURF_s* n = large->nurbs;
    EXPECT_GT(region.n_vertex_doubles, small_capacity);
    // The large surface has 7 x 7 vertices, so at least 13 * 13 * 3 = 507 doubles are needed; the
    // 6 is twice the degree. Its 5 distinct knots call for 7 in each direction.
    EXPECT_GE(region.n_vertex_doubles, (n->n_u_vertices + 6) * (n->n_v_vertices + 6) * 3);
    EXPECT_GE(region.n_u_knots, n->n_u_knots + 2);
    EXPECT_GE(region.n_v_knots, n->n_v_knots + 2);
    ASSERT_NE(region.data, nullptr);
    // The recorded capacity must be backed by the array itself, or a later extraction that trusts
    // the count would write past its end.
    EXPECT_GE(DS_variable_length(region.data->bspline_vertices), region.n_vertex_doubles);
    QSU_free_region(&region);
}

TEST_F(Evaluation, BSurfaceRegionCacheHitNeedsNoExtraction)
{
    B_SURFACE_s* b = bicubic_spans(3);
    QSU_region region{};
    QSU_init_region(&region);
    prime_with_whole_surface(&region, b, [] { return bicubic_spans(3); });
    box out{};
    // The ranges equal the keys that priming stored, 0 to 3 in both directions; any other interval
    // would not match the record.
    ASSERT_EQ(QSU_reg_box(&out, &region, as_node(b), {0, 3}, {0, 3}, 0), 0);
    box control{};
    ASSERT_EQ(BSU_box(&control, b->nurbs, NULL_INT, NULL_INT, NULL_INT, NULL_INT), 0);
    expect_box(out, control, 0.0, "the cached piece's box");
    QSU_free_region(&region);
}

TEST_F(Evaluation, BSurfacePointRegionIsOneEvaluatedPoint)
{
    B_SURFACE_s* b = bicubic_spans(3);
    svec at{};
    // The reference point, evaluated at the same parameters. Comparing with tolerance 0.0 means
    // the region box must be this very point, not a box around the control vertices near it.
    ASSERT_EQ(QSU_svec_at_parms(&at, nullptr, 0, 0, 1.3, 2.2, as_node(b), false, false), 0);
    box out{};
    ASSERT_EQ(QSU_reg_box(&out, nullptr, as_node(b), {1.3, 1.3}, {2.2, 2.2}, 0), 0);
    expect_box(out, {{at.pvec.x, at.pvec.x}, {at.pvec.y, at.pvec.y}, {at.pvec.z, at.pvec.z}}, 0.0, "point");
}

TEST_F(Evaluation, ABSurfaceWithoutItsDataHasNoBox)
{
    // Only the node is allocated, with no NURBS data attached, so each call must notice the gap
    // and return null bounds. The region call is made with finite and with null intervals, as an
    // unbounded region is answered by the whole box.
    node* bare = DS_alloc_node(B_SURFACE_nt, 0, DS_temporary, nullptr);
    box b{};
    EXPECT_EQ(QSU_box(&b, bare), 2);
    EXPECT_EQ(b.x.low, NULL_DOUBLE);
    EXPECT_EQ(QSU_reg_box(&b, nullptr, bare, {0, 1}, {0, 1}, 0), 2);
    EXPECT_EQ(QSU_reg_box(&b, nullptr, bare, null_interval, null_interval, 0), 2);
    EXPECT_EQ(b.x.high, NULL_DOUBLE);
}
