// Symmetry elements and straight directions of surfaces: the analytic kinds
// and their offsets from their fields, rational Bezier nets from their
// circular rows, B-surfaces from their recognised form, and PARASURFs whose
// patch index lies outside their composite surface.
#include "tests/kernel/geometry/eval_fixture.h"
#include "kernel/geometry/qcs.h"

#include <vector>

namespace {

constexpr vector ex{1, 0, 0}, ey{0, 1, 0}, ez{0, 0, 1};
// The sine and cosine of 45 degrees, used in two ways: as the middle weight of a rational
// quadratic quarter circle and as the components of a unit diagonal such as (h, h, 0).
const double h = std::sqrt(0.5);

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

// A CPS of one Bezier patch (u fastest, `dim` values a point).
CPS_s* one_patch_cps(const std::vector<double>& values, int u_order, int v_order, int dim)
{
    // `values` must hold u_order * v_order * dim numbers; the band of arcs, for example, needs 3 *
    // 2 * 4 = 24. With dim 4 the points are homogeneous, the weight last and already multiplied
    // in.
    BASIC_PATCH_s* patch = GDS_create_basic_patch(dim, u_order, v_order, values.data(), DS_temporary);
    // With one patch in each direction the patch tree has a single node, so the same patch serves
    // as the root and as the leaf in the patch list.
    node* roots[1] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(static_cast<short>(dim), 1, 1, static_cast<short>(u_order),
                                                   static_cast<short>(v_order), roots, &patch, 'n', DS_temporary);
    return GDS_create_cps(bezier, nullptr, '+', DS_temporary);
}

// The homogeneous quarter arc of radius 2 about the z axis at height z.
void quarter_arc(std::vector<double>& out, double z)
{
    // The middle point is (2, 2, z) multiplied by its weight h, z included; leaving z unscaled
    // would lift the arc out of its plane. The function appends one row of 12 values, so
    // successive calls stack rows in v.
    const double pts[3][4] = {{2, 0, z, 1}, {2 * h, 2 * h, z * h, h}, {0, 2, z, 1}};
    for (const auto& p : pts) out.insert(out.end(), p, p + 4);
}

// A rational quadratic-by-linear B-surface of the whole cylinder of radius
// 2 about z, from z = 0 to z = 5: u runs round, v along the axis.
node* rational_cylinder()
{
    // Corner points of the square round the circle carry weight h and the points on the circle
    // weight 1; the first and last coincide and close the ring.
    const double ring[9][3] = {{2, 0, 1}, {2, 2, h}, {0, 2, 1}, {-2, 2, h}, {-2, 0, 1},
                               {-2, -2, h}, {0, -2, 1}, {2, -2, h}, {2, 0, 1}};
    std::vector<double> v;
    // The z loop is the inner one, so here v runs fastest, the reverse of the Bezier nets above.
    // Swapping the loops would scramble the net without changing its size.
    for (const auto& p : ring)
        for (double z : {0.0, 5.0}) {
            const double w = p[2];
            v.insert(v.end(), {p[0] * w, p[1] * w, z * w, w});
        }
    const double uk[] = {0, 1, 2, 3, 4}, vk[] = {0, 1};
    // Interior multiplicity 2 equals the degree, so the four quarter arcs join at points of the
    // circle. The multiplicities add to 12 = 9 points + degree 2 + 1 in u and to 4 = 2 + 1 + 1 in
    // v.
    const int um[] = {3, 2, 2, 2, 3}, vm[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(2, 1, 9, 2, v.data(), 5, 2, uk, vk, um, vm, false, false, false,
                                                false, true, 4, '+', DS_temporary));
}

// A bilinear B-surface on the parallelogram spanned by (3, 0, 0) in u and
// (1, 2, 0) in v.
node* bilinear_parallelogram()
{
    // v runs fastest: (0, 0, 0), (1, 2, 0), (3, 0, 0), (4, 2, 0). The last corner is the sum of
    // the two edges, which makes the opposite sides parallel.
    const double v[] = {0, 0, 0, 1, 2, 0, 3, 0, 0, 4, 2, 0};
    const double k[] = {0, 1};
    const int m[] = {2, 2};
    return as_node(GDS_create_b_surface_of_data(1, 1, 2, 2, v, 2, 2, k, k, m, m, false, false, false, false, false, 3,
                                                '+', DS_temporary));
}

// Accepts either sense, since the cross product vanishes for a = b and for a = -b. The first
// argument must also have length 1; b is taken to be a unit vector.
void expect_parallel(vector a, vector b, const char* name)
{
    EXPECT_LT(gap(cross(a, b), {0, 0, 0}), 1e-9) << name;
    EXPECT_NEAR(dot(a, a), 1.0, 1e-9) << name << ": unit";
}

}  // namespace

TEST_F(Evaluation, SymmetryOfAnalyticAndGeneratedSurfaces)
{
    // The normal is given with length 2 and the plane is placed away from the origin, while the
    // case below expects a unit direction and the point (0, 0, 0).
    node* plane = as_node(GDS_create_plane({1, 2, 3}, {0, 0, 2}, DS_temporary, ex));
    node* sphere = as_node(GDS_create_sphere({1, 2, 3}, 2.0, '+', DS_temporary, ez, ex));
    node* cylinder = as_node(GDS_create_cylinder({1, 0, 0}, ey, 1.0, '+', DS_temporary, ez));
    // 0.5 and sqrt(0.75) are the sine and cosine of one angle, so their squares must add to 1.
    node* cone = as_node(GDS_create_cone({0, 0, 1}, ez, 1.0, 0.5, std::sqrt(0.75), '+', DS_temporary, ex));
    node* torus = as_node(GDS_create_torus({0, 0, 2}, ex, 5.0, 1.0, '+', DS_temporary, ey));
    node* offset_torus = as_node(GDS_create_offset_surf(torus, 0.5, '+', DS_temporary));
    node* circle = as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex));
    node* along_axis = as_node(GDS_create_swept_surf(circle, {0, 0, 3}, '+', DS_temporary));
    // The sweep (0, 1, 3) leans from the circle's normal, so the surface has no axis of rotation,
    // unlike the sweep along (0, 0, 3).
    node* oblique = as_node(GDS_create_swept_surf(circle, {0, 1, 3}, '+', DS_temporary));
    node* profile = as_node(GDS_create_line({2, 0, 0}, ez, DS_temporary));
    node* spun = as_node(GDS_create_spun_surf(profile, {0, 0, 1}, ez, NULL_DOUBLE, NULL_DOUBLE, ex, '+', DS_temporary));
    node* bilinear = bilinear_parallelogram();

    // Result 0 goes with a single axis, 1 with the plane and the sphere, 2 with no symmetry.
    // `around` is 0 where u turns about the axis, 1 where v does as in the spun surface, 2 for the
    // sphere and 3 for the plane or no symmetry.
    struct {
        const char* name;
        node* surface;
        int result;
        vector point, direction;
        int around;
    } cases[] = {
        {"plane: the origin and the unit normal", plane, 1, {0, 0, 0}, ez, 3},
        {"sphere: the centre and (0, 0, 1)", sphere, 1, {1, 2, 3}, ez, 2},
        {"cylinder", cylinder, 0, {1, 0, 0}, ey, 0},
        {"cone", cone, 0, {0, 0, 1}, ez, 0},
        {"torus", torus, 0, {0, 0, 2}, ex, 0},
        {"offset torus keeps the axis", offset_torus, 0, {0, 0, 2}, ex, 0},
        {"circle swept along its axis", along_axis, 0, {0, 0, 0}, ez, 0},
        {"spun surface turns in v", spun, 0, {0, 0, 1}, ez, 1},
    };
    for (const auto& k : cases) {
        vector point{}, direction{};
        // Starts at a value outside 0 to 3, so an output that was not written is noticed.
        int around = -1;
        ASSERT_EQ(QCS_surface_symmetry(&point, &direction, &around, k.surface), k.result) << k.name;
        EXPECT_LT(gap(point, k.point), 1e-12) << k.name;
        EXPECT_LT(gap(direction, k.direction), 1e-12) << k.name;
        EXPECT_EQ(around, k.around) << k.name;
    }
    for (node* none : {oblique, bilinear}) {
        vector point{}, direction{};
        int around = -1;
        EXPECT_EQ(QCS_surface_symmetry(&point, &direction, &around, none), 2);
        // Without symmetry the outputs must be set to null vectors, not left as they were: both
        // start at zero, which the call has to replace.
        EXPECT_TRUE(vector_is_null(point) && vector_is_null(direction));
        EXPECT_EQ(around, 3);
    }
}

TEST_F(Evaluation, SymmetryOfRationalNets)
{
    std::vector<double> band;
    quarter_arc(band, 0.0);
    quarter_arc(band, 3.0);
    std::vector<double> cap(12 * 0);
    // Three equal points of weight 1 make a row as long as an arc, so the net keeps its 3 by 2
    // shape while one end shrinks to a point. That row has no circle of its own to give an axis.
    for (int i = 0; i < 3; ++i) cap.insert(cap.end(), {0, 0, 3, 1});  // a pole row at the top
    quarter_arc(cap, 0.0);
    node* band_patch = as_node(GDS_create_parasurf(one_patch_cps(band, 3, 2, 4), 0, 0, '+', DS_temporary));
    node* band_cps = as_node(one_patch_cps(band, 3, 2, 4));
    node* cap_patch = as_node(GDS_create_parasurf(one_patch_cps(cap, 3, 2, 4), 0, 0, '+', DS_temporary));
    struct {
        const char* name;
        node* surface;
    } cases[] = {{"band of arcs, PARASURF", band_patch}, {"band of arcs, CPS", band_cps}, {"cap with a pole row", cap_patch}};
    for (const auto& k : cases) {
        vector point{}, direction{};
        int around = -1;
        ASSERT_EQ(QCS_surface_symmetry(&point, &direction, &around, k.surface), 0) << k.name;
        // The point expected is halfway between the two rows: (0 + 3) / 2 = 1.5 on the z axis, for
        // the band and for the cap alike.
        EXPECT_LT(gap(point, {0, 0, 1.5}), 1e-9) << k.name;
        // The sense of the axis is left open here, in contrast to the analytic surfaces above,
        // whose directions are compared with their sign.
        expect_parallel(direction, ez, k.name);
        EXPECT_EQ(around, 0) << k.name;
    }
}

TEST_F(Evaluation, RationalCylinderIsRecognisedFromItsNet)
{
    node* cylinder = rational_cylinder();
    vector point{}, direction{};
    int around = -1;
    ASSERT_EQ(QCS_surface_symmetry(&point, &direction, &around, cylinder), 0);
    // Read after the symmetry call, by when the form recognised from the net must stand on the
    // nurbs node.
    EXPECT_EQ(reinterpret_cast<B_SURFACE_s*>(cylinder)->nurbs->surface_form, 4);
    // The cross product with ez vanishes when x and y are both 0, so a point at any height on the
    // axis is accepted.
    EXPECT_LT(gap(cross(point, ez), {0, 0, 0}), 1e-9) << "a point of the z axis";
    expect_parallel(direction, ez, "cylinder axis");
    EXPECT_EQ(around, 0) << "u runs round the axis";

    vector d1{}, d2{};
    int kind = -1;
    EXPECT_EQ(QSU_plane_of_surface(&d1, &d2, &kind, cylinder), 0);
    EXPECT_EQ(kind, 1) << "the v lines are straight";
    // Compared with its sign: v goes from z = 0 to z = 5, so the direction must be +z and not
    // merely parallel to the axis.
    EXPECT_LT(gap(d1, ez), 1e-9) << "along the axis the way v grows";
    EXPECT_TRUE(vector_is_null(d2));
}

TEST_F(Evaluation, StraightDirectionsOfSurfaces)
{
    node* plane = as_node(GDS_create_plane({0, 0, 0}, ez, DS_temporary, ex));
    node* cylinder = as_node(GDS_create_cylinder({0, 0, 0}, ey, 1.0, '+', DS_temporary, ez));
    node* offset_cylinder = as_node(GDS_create_offset_surf(cylinder, 0.2, '+', DS_temporary));
    node* section = as_node(GDS_create_circle({0, 0, 0}, ez, 1.0, DS_temporary, ex));
    node* swept = as_node(GDS_create_swept_surf(section, {0, 0, 4}, '+', DS_temporary));
    node* sphere = as_node(GDS_create_sphere({0, 0, 0}, 1.0, '+', DS_temporary, ez, ex));
    node* torus = as_node(GDS_create_torus({0, 0, 0}, ez, 3.0, 1.0, '+', DS_temporary, ex));
    node* bilinear = bilinear_parallelogram();
    // A blend along a straight spine: its u runs along the spine.
    node* spine = as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary));
    node* blend = as_node(GDS_create_blended_edge({plane, 0.5, 1.0, 'R'}, {cylinder, 0.5, 1.0, 'R'}, spine, '_',
                                                  nullptr, nullptr, '+', DS_temporary));
    node* arc = as_node(GDS_create_circle({0, 0, 0}, ez, 2.0, DS_temporary, ex));
    node* curved_blend = as_node(GDS_create_blended_edge({plane, 0.5, 1.0, 'R'}, {cylinder, 0.5, 1.0, 'R'}, arc, '_',
                                                         nullptr, nullptr, '+', DS_temporary));

    // Bezier patches: a flat parallelogram, a twisted one, and a cubic
    // extruded along (1, 1, 0) (every column straight and parallel).
    const std::vector<double> flat = {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0};
    // The fourth point is raised to z = 1, so one u edge is (2, 0, 0) and the other (2, 0, 1). The
    // edges are straight but not parallel, and neither direction counts.
    const std::vector<double> twisted = {0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 1, 1};
    // Going from row 0 to row 1 moves every point by (1, 1, 0), while along u the z values zigzag
    // 0, 0.7, 0, 0.7. So v has a straight direction and u has none.
    std::vector<double> extruded;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) extruded.insert(extruded.end(), {double(i) + j, double(j), (i % 2) * 0.7});
    // Coordinates are multiplied by the weight, so the point (2, 0, 0) of weight 2 is stored as
    // (4, 0, 0, 2). The points in space are those of the flat patch and the answer must be the
    // same; reading the stored values without dividing would show no parallelogram.
    std::vector<double> weighted;  // the flat patch with unequal weights
    const double w[] = {1, 2, 3, 4};
    for (int k = 0; k < 4; ++k)
        weighted.insert(weighted.end(), {flat[3 * k] * w[k], flat[3 * k + 1] * w[k], flat[3 * k + 2] * w[k], w[k]});

    // Result 0 means one straight direction, 1 means two, 2 none. Kind is 0 for straight u lines,
    // 1 for straight v lines, 2 for both and 3 for neither. The bilinear d2 is (1, 2, 0) / sqrt 5
    // = (0.4472, 0.8944, 0), written as h * sqrt(0.4) and h * sqrt(1.6). The swept direction keeps
    // its length 4.
    struct {
        const char* name;
        node* surface;
        int result, kind;
        vector d1, d2;
    } cases[] = {
        {"plane", plane, 1, 2, ex, ey},
        {"cylinder", cylinder, 0, 1, ey, null_vector},
        {"offset cylinder", offset_cylinder, 0, 1, ey, null_vector},
        {"swept surface, sweep as stored", swept, 0, 1, {0, 0, 4}, null_vector},
        {"blend on a straight spine: u lines straight", blend, 0, 0, ex, null_vector},
        {"blend on a curved spine", curved_blend, 2, 3, null_vector, null_vector},
        {"sphere", sphere, 2, 3, null_vector, null_vector},
        {"torus", torus, 2, 3, null_vector, null_vector},
        {"bilinear B-surface on a parallelogram", bilinear, 1, 2, ex, {h * std::sqrt(0.4), h * std::sqrt(1.6), 0}},
        {"flat Bezier patch", as_node(one_patch_cps(flat, 2, 2, 3)), 1, 2, ex, {h, h, 0}},
        {"flat patch with unequal weights", as_node(one_patch_cps(weighted, 2, 2, 4)), 1, 2, ex, {h, h, 0}},
        {"twisted Bezier patch", as_node(one_patch_cps(twisted, 2, 2, 3)), 2, 3, null_vector, null_vector},
        {"cubic extruded in v", as_node(one_patch_cps(extruded, 4, 2, 3)), 0, 1, {h, h, 0}, null_vector},
    };
    for (const auto& k : cases) {
        vector d1{}, d2{};
        int kind = -1;
        EXPECT_EQ(QSU_plane_of_surface(&d1, &d2, &kind, k.surface), k.result) << k.name;
        EXPECT_EQ(kind, k.kind) << k.name;
        // A null vector is a marker, not a position, so it is tested as such; measuring a gap to
        // it would say nothing useful.
        EXPECT_TRUE(vector_is_null(k.d1) ? vector_is_null(d1) : gap(d1, k.d1) < 1e-9) << k.name;
        EXPECT_TRUE(vector_is_null(k.d2) ? vector_is_null(d2) : gap(d2, k.d2) < 1e-9) << k.name;
    }
}

TEST_F(Evaluation, ParasurfOutsideItsCompositeHasNoSymmetryNorDirections)
{
    std::vector<double> band;
    quarter_arc(band, 0.0);
    quarter_arc(band, 3.0);
    // The composite has one patch, at column 0 and row 0, so every index pair in the cases falls
    // outside it. The one CPS is shared, as nothing here changes it.
    CPS_s* cps = one_patch_cps(band, 3, 2, 4);
    struct {
        const char* name;
        short col, row;
    } cases[] = {{"col beyond", 1, 0}, {"col far beyond", 3000, 0}, {"row beyond", 0, 1}, {"negative col", -1, 0}};
    for (const auto& k : cases) {
        node* patch = as_node(GDS_create_parasurf(cps, k.col, k.row, '+', DS_temporary));
        vector a{}, b{};
        int n = -1;
        // The band itself has an axis and straight v lines, so the answer 2 from both enquiries
        // can come from the index alone.
        EXPECT_EQ(QCS_surface_symmetry(&a, &b, &n, patch), 2) << k.name;
        EXPECT_EQ(QSU_plane_of_surface(&a, &b, &n, patch), 2) << k.name;
        EXPECT_EQ(n, 3) << k.name;
    }
}

TEST_F(Evaluation, ADamagedPatchTreeHasNoStraightDirections)
{
    const std::vector<double> flat = {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0};
    struct {
        const char* name;
        node* leaf;
    } cases[] = {
        {"a leaf with fewer values than its orders", reinterpret_cast<node*>(DS_alloc_node(BASIC_PATCH_nt, 3, DS_temporary, nullptr))},
        {"a leaf that is no patch", as_node(GDS_create_line({0, 0, 0}, ex, DS_temporary))},
    };
    for (const auto& k : cases) {
        // A new CPS for each case, as the next line alters its tree in place. The values are those
        // of the flat patch, which has two straight directions, so the answer 2 is due to the
        // replaced leaf.
        CPS_s* cps = one_patch_cps(flat, 2, 2, 3);
        cps->bezier->patch[0] = k.leaf;
        vector d1{}, d2{};
        int kind = -1;
        EXPECT_EQ(QSU_plane_of_surface(&d1, &d2, &kind, as_node(cps)), 2) << k.name;
        EXPECT_EQ(kind, 3) << k.name;
        EXPECT_TRUE(vector_is_null(d1) && vector_is_null(d2)) << k.name;
    }
}
