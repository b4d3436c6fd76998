// Sanitising composite surfaces: splitting bulging and twisted patches,
// null chords on degenerate sides, the result codes, composite surfaces
// built from patch vertices, and the minimum radii that rely on them.
#include "kernel/check/gch.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using CpsSanitise = Evaluation;

// The void* parameter takes a pointer to any of the structures without a cast, so nothing checks
// that the argument really is a node.
node* as_node(void* p) { return static_cast<node*>(p); }

std::vector<double> flatten(const std::vector<vector>& mesh)
{
    std::vector<double> values;
    for (const vector& p : mesh) values.insert(values.end(), {p.x, p.y, p.z});
    return values;
}

// A one-patch CPS on the mesh (row by row, u fastest).
CPS_s* cps_of(const std::vector<vector>& mesh, int u_order, int v_order, char check = 'U')
{
    const std::vector<double> values = flatten(mesh);
    node* patch = as_node(GDS_create_basic_patch(3, u_order, v_order, values.data(), DS_temporary));
    // A surface of one patch: the address of the local pointer serves as the one-element patch
    // array. The check letter is the state the surface starts in, which the tests then watch
    // change.
    BEZIER_SURF_s* form = GDS_create_bezier_surf(3, 1, 1, static_cast<short>(u_order), static_cast<short>(v_order),
                                                 &patch, nullptr, check, DS_temporary);
    return GDS_create_cps(form, nullptr, '+', DS_temporary);
}

// The point of a Bezier patch at (u, v), tensor de Casteljau.
vector patch_point(const double* values, int u_order, int v_order, double u, double v)
{
    // Each row is first reduced in u to one point, and the column of row points is then reduced in
    // v.
    std::vector<vector> rows;
    for (int k = 0; k < v_order; ++k) {
        std::vector<vector> p;
        for (int i = 0; i < u_order; ++i) {
            // The stride is three doubles, so this evaluates patches without weights. With u_order
            // 4, point 2 of row 1 starts at 3 * (1 * 4 + 2) = 18.
            const double* q = values + 3 * (k * u_order + i);
            p.push_back({q[0], q[1], q[2]});
        }
        // Each round overwrites p in place, so i must ascend: p[i + 1] has to hold the previous
        // round's value when p[i] is formed. At u = 0.5 the values 0, 1, 2 become 0.5, 1.5 and
        // then 1.
        for (int r = 1; r < u_order; ++r)
            for (int i = 0; i < u_order - r; ++i) p[i] = (1 - u) * p[i] + u * p[i + 1];
        rows.push_back(p[0]);
    }
    for (int r = 1; r < v_order; ++r)
        for (int k = 0; k < v_order - r; ++k) rows[k] = (1 - v) * rows[k] + v * rows[k + 1];
    return rows[0];
}

// A leaf patch with the rectangle it covers in the whole patch's parameters. The leaf itself is
// evaluated over [0, 1] in both directions.
struct leaf_box {
    const BASIC_PATCH_s* leaf;
    double u_low, u_high, v_low, v_high;
};

// Walks the tree depth first, first half before last, appending to out. The box is passed by
// value, so narrowing it for one half leaves the other's alone.
void leaves(node* n, leaf_box box, std::vector<leaf_box>& out)
{
    // Anything that is not a super patch is taken to be a basic patch and ends the recursion.
    if (DS_node_type(n) != SUPER_PATCH_nt) {
        box.leaf = reinterpret_cast<const BASIC_PATCH_s*>(n);
        out.push_back(box);
        return;
    }
    auto* s = reinterpret_cast<SUPER_PATCH_s*>(n);
    // Both halves begin with the parent's box and one shared bound moves to the split value. That
    // value is in the whole patch's parameters, not the parent's: [0, 0.5] split at 0.25 gives [0,
    // 0.25] and [0.25, 0.5].
    leaf_box first = box, last = box;
    if (s->split_dir == 'U') {
        first.u_high = last.u_low = s->split;
    } else {
        first.v_high = last.v_low = s->split;
    }
    leaves(s->first, first, out);
    leaves(s->last, last, out);
}

// Every leaf agrees with the whole patch at 50 parameter pairs.
void expect_pieces_agree(node* tree, const std::vector<vector>& mesh, int u_order, int v_order)
{
    // The reference is the mesh the test started from, so a tree whose pieces agree among
    // themselves but have drifted from the input still fails.
    const std::vector<double> whole = flatten(mesh);
    std::vector<leaf_box> all;
    leaves(tree, {nullptr, 0, 1, 0, 1}, all);
    for (const leaf_box& b : all)
        for (int j = 0; j < 50; ++j) {
            // s runs evenly from 0 to 1, while t visits the multiples of 1/48 in scattered order,
            // since 17 and 49 have no common factor. The pairs therefore spread over the square
            // instead of following its diagonal; j = 0 gives (0, 0) and j = 49 gives (1, 0).
            const double s = j / 49.0, t = (j * 17 % 49) / 48.0;
            // The leaf is evaluated with the whole patch's orders, as cutting a Bezier patch in
            // two does not change its degree.
            const vector a = patch_point(b.leaf->bezier_vertices, u_order, v_order, s, t);
            const vector w = patch_point(whole.data(), u_order, v_order, b.u_low + s * (b.u_high - b.u_low),
                                         b.v_low + t * (b.v_high - b.v_low));
            EXPECT_LT(gap(a, w), 1e-12) << "leaf [" << b.u_low << ", " << b.u_high << "] x [" << b.v_low << ", "
                                        << b.v_high << "]";
        }
}

// The list is a function static and outlives a test, so a test must clear it before it starts
// collecting.
std::vector<std::string>& warnings()
{
    static std::vector<std::string> w;
    return w;
}

// Keeps the format string as passed, before any arguments are put into it, so a test can compare
// it with the literal text. Reports of other classes are not recorded.
int note_warning(int error_class, int, const char*, const char*, const char*, const char* format, UTL_args)
{
    if (error_class == ERR_warning) warnings().push_back(format);
    return 1;
}

// A flat 3 x 3 grid.
std::vector<vector> flat_grid()
{
    // Point (i, k) has index 3k + i, so index 4 is the centre, 1 its neighbour in row 0 and 3 its
    // neighbour in column 0. Tests that alter the grid rely on this order.
    std::vector<vector> mesh;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) mesh.push_back({double(i), double(k), 0.0});
    return mesh;
}

}  // namespace

TEST_F(CpsSanitise, BulgingRowsAreSplitAtTheirPointsParameter)
{
    // Two rows 0.1 apart, each a cubic whose control point 1 stands 1 high:
    // it lies 5/9 from its row curve, beyond the patch's length along v.
    std::vector<vector> ridge;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i) ridge.push_back({double(i), 0.1 * k, i == 1 ? 1.0 : 0.0});
    CPS_s* cps = cps_of(ridge, 4, 2);
    EXPECT_EQ(CNS_sanitise_cps(nullptr, cps, 0, 1), 0);
    EXPECT_EQ(cps->bezier->check, 'V');
    // The surface still has its single patch slot; a split puts the root of a tree there in place
    // of the basic patch.
    node* top = cps->bezier->patch[0];
    ASSERT_EQ(DS_node_type(top), SUPER_PATCH_nt);
    EXPECT_EQ(reinterpret_cast<SUPER_PATCH_s*>(top)->split_dir, 'U');
    // Control point 1 of a cubic belongs to parameter 1/3. The row curve's height there is 3 *
    // (1/3) * (2/3)^2 = 4/9, which leaves the 5/9 below the control point.
    EXPECT_DOUBLE_EQ(reinterpret_cast<SUPER_PATCH_s*>(top)->split, 1.0 / 3.0);
    expect_pieces_agree(top, ridge, 4, 2);
}

TEST_F(CpsSanitise, TwistedPatchIsSplitInUThenItsHalvesInV)
{
    // The bilinear patch (u, v - 3uv, uv): regular, but its mesh normals at
    // (0, 0) and (1, 1) are more than a right angle apart.
    const std::vector<vector> twisted = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, -2, 1}};
    // The normal of this patch is (-v, -u, 1 - 3u), which vanishes nowhere. It is (0, 0, 1) at (0,
    // 0) and (-1, -1, -2) at (1, 1); their dot product is -2, hence the angle beyond 90 degrees.
    CPS_s* cps = cps_of(twisted, 2, 2);
    EXPECT_EQ(CNS_sanitise_cps(nullptr, cps, 0, 1), 0);
    node* top = cps->bezier->patch[0];
    ASSERT_EQ(DS_node_type(top), SUPER_PATCH_nt);
    auto* root = reinterpret_cast<SUPER_PATCH_s*>(top);
    EXPECT_EQ(root->split_dir, 'U');
    EXPECT_EQ(root->split, 0.5);
    // The half u <= 0.5 is still twisted: its normals at (0, 0) and (0.5, 1) are (0, 0, 1) and
    // (-1, -0.5, -0.5), with dot product -0.5. A half that needs no further cut stays a basic
    // patch, so the test asks for at least one split half, not two.
    int split_halves = 0;
    for (node* half : {root->first, root->last}) {
        if (DS_node_type(half) != SUPER_PATCH_nt) continue;
        ++split_halves;
        EXPECT_EQ(reinterpret_cast<SUPER_PATCH_s*>(half)->split_dir, 'V');
    }
    EXPECT_GT(split_halves, 0);
    std::vector<leaf_box> all;
    leaves(top, {nullptr, 0, 1, 0, 1}, all);
    for (const leaf_box& b : all) {
        // The twist test is run directly on each leaf, so the result does not rest on the check
        // letter alone. The const_cast is needed because as_node takes a pointer to non-const.
        const int fault = GCH_run_check(
            "TEST", "test",
            [&](vector* where) {
                return CNS__patch_twist_check(where, as_node(const_cast<BASIC_PATCH_s*>(b.leaf)), 2, 2, 3);
            },
            nullptr);
        EXPECT_EQ(fault, 0) << "every piece passes the twist test";
    }
    expect_pieces_agree(top, twisted, 2, 2);
}

TEST_F(CpsSanitise, SplitForwarderSplitsInsideTheBoxItIsGiven)
{
    // A biquadratic patch with a raised centre, lying over part of its
    // top-level patch.
    std::vector<vector> mesh = flat_grid();
    mesh[4].z = 0.5;
    const std::vector<double> values = flatten(mesh);
    // t is the cut in the patch's own [0, 1], while split is the same cut in the parameters of the
    // top-level patch, found through the range in the split direction.
    struct split_case {
        const char* name;
        bool in_u;
        double t;
        interval u_range, v_range;
        double split;
    };
    // The cuts are 0.5 + 0.25 * 0.5 = 0.625 and 0.25 + 0.75 * 0.5 = 0.625. Neither equals its t,
    // so a split stored in the patch's own parameters would be noticed.
    const split_case cases[] = {
        {"in u, a quarter in", true, 0.25, {0.5, 1.0}, {0.0, 0.5}, 0.625},
        {"in v, three quarters in", false, 0.75, {0.0, 1.0}, {0.25, 0.75}, 0.625},
    };
    for (const split_case& c : cases) {
        // Each case gets a new patch, so none depends on what an earlier split did to its input.
        auto* patch = GDS_create_basic_patch(3, 3, 3, values.data(), DS_temporary);
        interval first_u{}, first_v{}, last_u{}, last_v{};
        SUPER_PATCH_s* super = CNS__split_patch_forward(nullptr, &first_u, &first_v, &last_u, &last_v, patch, 3, 3, 3,
                                                        c.t, c.in_u, c.u_range, c.v_range, DS_temporary);
        ASSERT_NE(super, nullptr) << c.name;
        EXPECT_EQ(super->split_dir, c.in_u ? 'U' : 'V') << c.name;
        EXPECT_DOUBLE_EQ(super->split, c.split) << c.name;
        // Sorting the ranges into split and other direction lets one set of expectations serve
        // both cases. Outer bounds must come through exactly; the computed bound at the cut is
        // allowed rounding.
        const interval split_range = c.in_u ? c.u_range : c.v_range;
        const interval other_range = c.in_u ? c.v_range : c.u_range;
        const interval first_split = c.in_u ? first_u : first_v, last_split = c.in_u ? last_u : last_v;
        const interval first_other = c.in_u ? first_v : first_u, last_other = c.in_u ? last_v : last_u;
        EXPECT_EQ(first_split.low, split_range.low) << c.name;
        EXPECT_DOUBLE_EQ(first_split.high, c.split) << c.name;
        EXPECT_DOUBLE_EQ(last_split.low, c.split) << c.name;
        EXPECT_EQ(last_split.high, split_range.high) << c.name;
        EXPECT_EQ(first_other.low, other_range.low) << c.name;
        EXPECT_EQ(first_other.high, other_range.high) << c.name;
        EXPECT_EQ(last_other.low, other_range.low) << c.name;
        EXPECT_EQ(last_other.high, other_range.high) << c.name;
        // Each half is its part of the patch, in the patch's own parameters.
        const auto* first = reinterpret_cast<const BASIC_PATCH_s*>(super->first);
        const auto* last = reinterpret_cast<const BASIC_PATCH_s*>(super->last);
        for (int j = 0; j < 20; ++j) {
            const double u = j / 19.0, v = (j * 7 % 19) / 18.0;
            const double along = c.in_u ? u : v;
            // Maps a half's own parameter back to the patch: the first half covers [0, t] and the
            // last [t, 1]. With t = 0.25, along = 0.5 gives 0.125 and 0.625. The box ranges play
            // no part here.
            const double lo = c.t * along, hi = c.t + (1.0 - c.t) * along;
            const vector whole_lo = c.in_u ? patch_point(values.data(), 3, 3, lo, v)
                                           : patch_point(values.data(), 3, 3, u, lo);
            const vector whole_hi = c.in_u ? patch_point(values.data(), 3, 3, hi, v)
                                           : patch_point(values.data(), 3, 3, u, hi);
            EXPECT_LT(gap(patch_point(first->bezier_vertices, 3, 3, u, v), whole_lo), 1e-12) << c.name;
            EXPECT_LT(gap(patch_point(last->bezier_vertices, 3, 3, u, v), whole_hi), 1e-12) << c.name;
        }
    }
}

TEST_F(CpsSanitise, NullChordsOfADegenerateSideAreNotSplit)
{
    // Column 0 collapsed to the origin: its null chords are the side's.
    std::vector<vector> fan;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) fan.push_back(i == 0 ? vector{0, 0, 0} : vector{double(i), i * (k - 1.0), 0});
    CPS_s* cps = cps_of(fan, 3, 3);
    double t = -1.0;
    bool in_u = false;
    auto* patch = reinterpret_cast<BASIC_PATCH_s*>(cps->bezier->patch[0]);
    EXPECT_FALSE(CNS__patch_null_chord_split_parm(&t, &in_u, patch, 3, 3, 3, true));
    // The full sanitising must agree with the direct query above: the fan is accepted and its
    // patch slot still holds a basic patch.
    EXPECT_EQ(CNS_sanitise_cps(nullptr, cps, 0, 1), 0);
    EXPECT_EQ(DS_node_type(cps->bezier->patch[0]), BASIC_PATCH_nt);

    // An inner null chord of column 1 is split along v at its middle.
    std::vector<vector> tall;
    // Column 1 has y values 0, 1, 1, 3, so its points 1 and 2 coincide while the outer columns
    // keep distinct points.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) tall.push_back({double(i), k == 2 && i == 1 ? 1.0 : double(k), 0.0});
    auto* inner = reinterpret_cast<BASIC_PATCH_s*>(cps_of(tall, 3, 4)->bezier->patch[0]);
    ASSERT_TRUE(CNS__patch_null_chord_split_parm(&t, &in_u, inner, 3, 4, 3, true));
    // The null chord joins control points 1 and 2 of a cubic column, which belong to 1/3 and 2/3;
    // their middle is 0.5.
    EXPECT_DOUBLE_EQ(t, 0.5);
    EXPECT_FALSE(in_u);
}

TEST_F(CpsSanitise, CheckStateResultCodesAndDamagedCounts)
{
    CPS_s* valid = cps_of(flat_grid(), 3, 3, 'V');
    EXPECT_EQ(CNS_sanitise_cps(nullptr, valid, 0, 1), 0);
    // A surface already marked 'I' is refused with 5, whatever its geometry: the same grid marked
    // 'V' gives 0.
    EXPECT_EQ(CNS_sanitise_cps(nullptr, cps_of(flat_grid(), 3, 3, 'I'), 0, 1), 5);

    warnings().clear();
    ERR_set_report_filter(&note_warning);
    CPS_s* clean = cps_of(flat_grid(), 3, 3);
    // The third argument asks for the self-intersection check. The request produces a warning but
    // does not change the outcome, which is still 0 and 'V'.
    const int code = CNS_sanitise_cps(nullptr, clean, 1, 0);
    // The filter comes off before the expectations, so later reports no longer reach the list.
    ERR_set_report_filter(nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(clean->bezier->check, 'V');
    EXPECT_EQ(warnings(), std::vector<std::string>{"Self-intersection check requested of CNS_sanitise_cps"});

    std::vector<vector> weighty = flat_grid();
    std::vector<double> values;
    for (const vector& p : weighty) values.insert(values.end(), {p.x, p.y, p.z, 1.0});
    // Points now take four doubles, the last being the weight, so index 4 * 4 + 3 = 19 is the
    // weight of the centre point.
    values[4 * 4 + 3] = -1.0;
    node* patch = as_node(GDS_create_basic_patch(4, 3, 3, values.data(), DS_temporary));
    CPS_s* negative =
        GDS_create_cps(GDS_create_bezier_surf(4, 1, 1, 3, 3, &patch, nullptr, 'U', DS_temporary), nullptr, '+',
                       DS_temporary);
    EXPECT_EQ(CNS_sanitise_cps(nullptr, negative, 0, 1), 1);
    EXPECT_EQ(negative->bezier->check, 'I');

    std::vector<vector> corner = flat_grid();
    corner[1] = corner[0];  // row 0 and column 0 both degenerate at the corner
    corner[3] = corner[0];
    vector where = null_vector;
    CPS_s* sides = cps_of(corner, 3, 3);
    EXPECT_EQ(CNS_sanitise_cps(&where, sides, 0, 1), 2);
    EXPECT_EQ(sides->bezier->check, 'I');

    // More columns than the patch array holds: refused before any read.
    CPS_s* damaged = cps_of(flat_grid(), 3, 3);
    // The patch array was built for one patch, so the enlarged count alone makes the surface
    // inconsistent.
    damaged->bezier->col_count = 4;
    EXPECT_EQ(CNS_sanitise_cps(nullptr, damaged, 0, 1), 5);
    EXPECT_EQ(damaged->bezier->check, 'I');
}

TEST_F(CpsSanitise, CompositeFromPatchVerticesIsSanitisedOnTheWay)
{
    // Two patches side by side: a flat one and the twisted bilinear.
    const std::vector<double> vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0,  // flat
                                          1, 0, 0, 2, 0, 0, 1, 1, 0, 2, -1, 1};
    // The twisted patch is split whether or not validation is asked for; here the flag shows in
    // the check letter alone. The vertices come patch by patch, twelve doubles each, so points on
    // the common edge appear twice.
    for (const bool validate : {true, false}) {
        CPS_s* cps = CNS_create_cps(3, 2, 1, 2, 2, vertices.data(), '-', DS_temporary, validate);
        ASSERT_NE(cps, nullptr);
        EXPECT_EQ(cps->sense, '-');
        EXPECT_EQ(cps->bezier->check, validate ? 'V' : 'S');
        EXPECT_EQ(cps->bezier->col_count, 2);
        EXPECT_EQ(DS_node_type(cps->bezier->patch[0]), BASIC_PATCH_nt);
        EXPECT_EQ(DS_node_type(cps->bezier->patch[1]), SUPER_PATCH_nt);
    }
    // A patch failing its check gives no composite.
    const std::vector<double> collapsed(12, 0.0);
    // The twelve zeros put all four vertices of a 2 x 2 patch at the origin.
    EXPECT_EQ(CNS_create_cps(3, 1, 1, 2, 2, collapsed.data(), '+', DS_temporary, true), nullptr);
}

TEST_F(CpsSanitise, MinimumRadiiOfASoundBicubicComposite)
{
    // z = (x^2 + y^2) / 4 over [-1, 1]^2 as a bicubic: radius 2 at its apex.
    const double x[4] = {-1, -1.0 / 3, 1.0 / 3, 1};
    // These are the cubic Bezier coefficients of x^2 with x = 2t - 1, that is 1 - 4t + 4t^2: the
    // second is 1 - 4/3 = -1/3 and the third 1 - 8/3 + 4/3 = -1/3.
    const double h[4] = {1, -1.0 / 3, -1.0 / 3, 1};
    std::vector<vector> bowl;
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 4; ++i) bowl.push_back({x[i], x[k], (h[i] + h[k]) / 4});
    CPS_s* cps = cps_of(bowl, 4, 4);
    const QSU_min_radii_t r = QSU_min_radii(as_node(cps), 0, nullptr, 0);
    // Which side counts as concave depends on the surface's orientation, so the test takes the
    // smaller positive radius; a value of zero or less is replaced by 1e300 to keep it from
    // winning.
    const double smaller = std::min(r.concave_radius > 0 ? r.concave_radius : 1e300,
                                    r.convex_radius > 0 ? r.convex_radius : 1e300);
    EXPECT_NEAR(smaller, 2.0, 0.05);
    // The surface was created as 'U' and the test never sanitises it itself, so the radius query
    // must have done so.
    EXPECT_EQ(cps->bezier->check, 'V');
}
