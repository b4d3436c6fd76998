// Coincidence of two surfaces: the pair table with its closed forms at and
// just beyond the tolerance, the sense rule and where it is skipped,
// offsets, blends and silhouettes through their definitions, B-surfaces
// under reversed, exchanged and shifted parameterisations, composite meshes
// inside each other, PE surfaces by their internal geometry, and damaged
// or too deeply nested data.
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using surface_shapes::as_node;

// Puts pairs of surfaces to `COI_surface_surface` and compares the code it returns: 0 for
// coincident, 1 for coincident with opposite sense, 2 for undecided, 3 for apart and 4 for a
// failure. Helpers build the nodes, and most tests run a table of pairs through one loop. The
// first argument selects how a pair is handled, so some pairs are tried in both orders. Some
// results also depend on shared error reports, which are checked by how far their sequence number
// moves. Damaged data is made by changing fields after a proper node has been built.
constexpr double t = RES_default_linear;

// The helpers fix the arguments that the cases don't vary, such as `DS_temporary` and the null x
// axis, so a case shows just placement, size and sense.
class SurfaceCoincidence : public Evaluation {
protected:
    node* plane(vector p, vector n, char sense = '+')
    {
        // The creation call takes no sense, so it is written into the finished node.
        PLANE_s* s = GDS_create_plane(p, n, DS_temporary, null_vector);
        s->sense = sense;
        return as_node(s);
    }
    node* cylinder(vector p, vector axis, double r) { return as_node(GDS_create_cylinder(p, axis, r, '+', DS_temporary, null_vector)); }
    node* cone(vector p, vector axis, double r, double half_angle)
    {
        // The node holds the sine and cosine of the half angle; `r` is the radius at `p`, not at
        // the apex.
        return as_node(GDS_create_cone(p, axis, r, std::sin(half_angle), std::cos(half_angle), '+', DS_temporary, null_vector));
    }
    node* sphere(vector c, double r) { return as_node(GDS_create_sphere(c, r, '+', DS_temporary, null_vector, null_vector)); }
    // Keeps `base` itself as the underlying surface, so two offsets of one node share it, and
    // repeated calls build a chain.
    node* offset(node* base, double d, char sense = '+') { return as_node(GDS_create_offset_surf(base, d, sense, DS_temporary)); }

    // The newest report's sequence number.
    static int last_sequence()
    {
        ERR_record r;
        // Index 0 asks for the newest record. The tests read the number before and after a call,
        // since only the difference tells how many reports that call made.
        ERR_ask_nth_error(&r, 0);
        return r.sequence;
    }
};

// ---------------------------------------------------------------- the pair table

TEST_F(SurfaceCoincidence, PairTableAnswersInTolerance)
{
    // The cases below write offsets such as 0.9e-8 and 1.1e-8 as plain numbers, which fall on the
    // intended sides only at this resolution.
    ASSERT_EQ(RES_linear(), t);
    // Shared through the lambdas' references, so "of one base" in the table means the same node
    // and not merely an equal plane.
    node* xy = plane(origin, z_dir);
    const struct {
        const char* name;
        // Functions, not nodes, so that a pair is built only when its turn comes.
        std::function<node*()> a, b;
        // Gaps add up: spheres 6e-9 apart in centre and 5e-9 in radius pass each limit alone, but
        // the sum 1.1e-8 exceeds 1e-8, giving 2 rather than 3. The cone moved 2 along its axis has
        // radius 1 + 2 tan 0.3, about 1.62, which is what the first cone has there, hence 0.
        int expected;
    } cases[] = {
        {"planes through one point with opposite normals, equal senses", [&] { return plane(origin, z_dir); },
         [&] { return plane(origin, -1.0 * z_dir); }, 1},
        {"planes with opposite normals and opposite senses", [&] { return plane(origin, z_dir); },
         [&] { return plane(origin, -1.0 * z_dir, '-'); }, 0},
        {"a plane 2 tol above the other", [&] { return plane(origin, z_dir); },
         [&] { return plane({0, 0, 2 * t}, z_dir); }, 3},
        {"planes tilted by twice the angular precision",
         [&] { return plane(origin, z_dir); }, [&] { return plane(origin, MAT_normalise({2e-11, 0, 1})); }, 3},
        {"coaxial cylinders with radii 0.9 tol apart", [&] { return cylinder(origin, z_dir, 1.0); },
         [&] { return cylinder({0, 0, 5}, z_dir, 1.0 + 0.9e-8); }, 0},
        {"coaxial cylinders with radii 1.1 tol apart", [&] { return cylinder(origin, z_dir, 1.0); },
         [&] { return cylinder(origin, z_dir, 1.0 + 1.1e-8); }, 3},
        {"cylinders with opposite axes", [&] { return cylinder(origin, z_dir, 1.0); },
         [&] { return cylinder(origin, -1.0 * z_dir, 1.0); }, 0},
        {"cones with opposite axes", [&] { return cone(origin, z_dir, 1.0, 0.3); },
         [&] { return cone(origin, -1.0 * z_dir, 1.0, 0.3); }, 3},
        {"a cone and its copy placed further along its axis",
         [&] { return cone(origin, z_dir, 1.0, 0.3); },
         [&] { return cone({0, 0, 2}, z_dir, 1.0 + 2 * std::tan(0.3), 0.3); }, 0},
        {"spheres whose centre and radius gaps sum past tol", [&] { return sphere(origin, 1.0); },
         [&] { return sphere({6e-9, 0, 0}, 1.0 + 5e-9); }, 2},
        {"spheres 2 tol apart", [&] { return sphere(origin, 1.0); }, [&] { return sphere({2e-8, 0, 0}, 1.0); }, 3},
        {"tori with the same placement", [&] { return as_node(GDS_create_torus(origin, z_dir, 3, 1, '+', DS_temporary, null_vector)); },
         [&] { return as_node(GDS_create_torus(origin, z_dir, 3, 1, '-', DS_temporary, null_vector)); }, 1},
        {"a plane and a cylinder", [&] { return xy; }, [&] { return cylinder(origin, z_dir, 1.0); }, 3},
        {"offsets 0.01 and 0.01 of one base", [&] { return offset(xy, 0.01); }, [&] { return offset(xy, 0.01); }, 0},
        {"offsets 0.01 and 0.02 of one base", [&] { return offset(xy, 0.01); }, [&] { return offset(xy, 0.02); }, 3},
        {"offsets 0.01 and -0.01 of reversed bases", [&] { return offset(xy, 0.01); },
         [&] { return offset(plane(origin, -1.0 * z_dir), -0.01); }, 1},
        {"the same, the offset nodes of opposite senses", [&] { return offset(xy, 0.01); },
         [&] { return offset(plane(origin, -1.0 * z_dir), -0.01, '-'); }, 1},
        {"an offset 0.01 against its base", [&] { return offset(xy, 0.01); }, [&] { return xy; }, 3},
        {"an offset within tol against its base", [&] { return offset(xy, 5e-9); }, [&] { return xy; }, 0},
        {"the same with the offset's sense reversed", [&] { return offset(xy, 5e-9, '-'); }, [&] { return xy; }, 1},
        {"a base against its offset within tol (the base's row)", [&] { return xy; },
         [&] { return offset(xy, 5e-9); }, 3},
        {"an offset against another plane", [&] { return offset(xy, 5e-9); },
         [&] { return plane({0, 0, 1}, z_dir); }, 3},
    };
    // The argument order matters: an offset of 5e-9 against its base gives 0, but the base against
    // that offset gives 3.
    for (const auto& c : cases) EXPECT_EQ(COI_surface_surface(c.a(), c.b()), c.expected) << c.name;
}

TEST_F(SurfaceCoincidence, SameNodeAnswersBeforeItsTypeIsRead)
{
    node* p = plane(origin, z_dir);
    EXPECT_EQ(COI_surface_surface(p, p), 0);
    // Two null pointers are equal and so count as the same surface, while one null against a plane
    // is reported and undecided in the next test.
    EXPECT_EQ(COI_surface_surface(nullptr, nullptr), 0);
    // A line is no surface, and against a plane it would give 2 with a report. The 0 for the line
    // against itself shows that the pointers are compared first.
    node* line = as_node(GDS_create_line(origin, x_dir, DS_temporary));
    EXPECT_EQ(COI_surface_surface(line, line), 0);
}

TEST_F(SurfaceCoincidence, UnrecognisedSurfacesAreReportedOnceAndUndecided)
{
    node* p = plane(origin, z_dir);
    node* line = as_node(GDS_create_line(origin, x_dir, DS_temporary));
    node* b = as_node(surface_shapes::bicubic());
    node* pipe = as_node(GDS_create_pipe(line, 0.5, '+', DS_temporary));
    const struct {
        const char* name;
        node *a, *b;
    } cases[] = {{"a curve first", line, p}, {"a curve second", p, line}, {"a null second", p, nullptr},
                 {"a B-surface then a pipe", b, pipe}};
    for (const auto& c : cases) {
        // Taken anew for each case because the numbering runs on from one case to the next.
        const int before = last_sequence();
        EXPECT_EQ(COI_surface_surface(c.a, c.b), 2) << c.name;
        ERR_record r;
        ERR_ask_nth_error(&r, 0);
        // Exactly one more than before: a missing report fails this, and so does a second one from
        // a deeper call.
        EXPECT_EQ(r.sequence, before + 1) << c.name;
        EXPECT_STREQ(r.routine, "COI_surface_surface") << c.name;
        EXPECT_EQ(r.error_class, ERR_mild_internal) << c.name;
    }
}

TEST_F(SurfaceCoincidence, AsymmetricPairsFollowTheRowOfTheFirstSurface)
{
    node* p = plane(origin, z_dir);
    // The same shape as `cyl` below, held as a B-surface; the answers for the two show what the
    // test can establish, not how the shapes really lie.
    B_SURFACE_s* rc = surface_shapes::rational_cylinder(1.0);
    node* cyl = cylinder(origin, z_dir, 1.0);
    node* silh = as_node(GDS_create_silh_surf(cyl, GDS_view{true, x_dir}, '+', DS_temporary));
    // Declared outside the block because both `patches` and the list of basic patches passed to
    // the Bezier surface need it.
    BASIC_PATCH_s* patch = nullptr;
    {
        // Four corners of the unit square in z = 0, first parameter fastest. The composite thus
        // lies in the plane `p`, and its expected 2 means undecided although they coincide.
        const double v[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
        patch = GDS_create_basic_patch(3, 2, 2, v, DS_temporary);
    }
    node* patches[] = {as_node(patch)};
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(3, 1, 1, 2, 2, patches, &patch, 'Y', DS_temporary);
    node* cps = as_node(GDS_create_cps(bezier, nullptr, '+', DS_temporary));
    EXPECT_EQ(COI_surface_surface(p, cps), 2) << "plane, CPS";
    EXPECT_EQ(COI_surface_surface(cps, p), 2) << "CPS, plane";
    EXPECT_EQ(COI_surface_surface(silh, as_node(rc)), 3) << "SILH_SURF, B_SURFACE";
    // The B-surface's row sends a cylinder (and a silhouette) to the point
    // test, which cannot confirm: a point of the rational cylinder lies on
    // the cylinder.
    EXPECT_EQ(COI_surface_surface(as_node(rc), cyl), 2) << "B_SURFACE, CYLINDER";
    EXPECT_EQ(COI_surface_surface(cyl, as_node(rc)), 2) << "CYLINDER, B_SURFACE";
    // One point of the radius 1 surface lies 0.5 from a cylinder of radius 1.5. A point off the
    // surface proves the pair apart, whereas a point on it proves nothing.
    EXPECT_EQ(COI_surface_surface(as_node(rc), cylinder(origin, z_dir, 1.5)), 3) << "off the point";
}

TEST_F(SurfaceCoincidence, BlendsListedCrosswiseCoincideAndTheirBoundariesMatchAcross)
{
    node* p1 = plane(origin, z_dir);
    node* p2 = plane(origin, x_dir);
    // Each surface travels with its own range, so exchanging the sides means exchanging both
    // together.
    const auto blend = [&](node* s1, double r1, node* s2, double r2) {
        return as_node(GDS_create_blended_edge(GDS_blend_side{s1, r1, 1, 'R'}, GDS_blend_side{s2, r2, 1, 'R'},
                                               nullptr, '_', nullptr, nullptr, '+', DS_temporary));
    };
    node* a = blend(p1, 0.5, p2, 0.7);
    node* crossed = blend(p2, 0.7, p1, 0.5);
    // Only the surfaces change places here: `p1` now goes with 0.7 instead of 0.5, which makes a
    // different blend.
    node* wrong_ranges = blend(p2, 0.5, p1, 0.7);
    EXPECT_EQ(COI_surface_surface(a, crossed), 0);
    EXPECT_EQ(COI_surface_surface(a, wrong_ranges), 3);
    EXPECT_EQ(COI_surface_surface(a, blend(p1, 0.5, plane({0, 0, 1}, z_dir), 0.7)), 3);
    // `n` picks a side of the blend by position. Boundary 0 of `a` and boundary 1 of `crossed`
    // both belong to `p1` with range 0.5, so they match, while boundary 0 of `crossed` belongs to
    // `p2`.
    const auto bound = [&](node* b, short n) { return as_node(GDS_create_blend_bound(b, n, '+', DS_temporary)); };
    EXPECT_EQ(COI_surface_surface(bound(a, 0), bound(crossed, 1)), 0);
    EXPECT_EQ(COI_surface_surface(bound(a, 0), bound(crossed, 0)), 3);
    // A separately built blend with its sides in the same order, where equal indices have to
    // match.
    EXPECT_EQ(COI_surface_surface(bound(a, 1), bound(blend(p1, 0.5, p2, 0.7), 1)), 0);
}

TEST_F(SurfaceCoincidence, SilhouettesCompareBasesAndViews)
{
    node* cyl = cylinder(origin, z_dir, 1.0);
    // With `infinity` set, `eye` is a viewing direction; otherwise it is a position. That is why
    // the same vector gives different silhouettes under the two settings.
    const auto silh = [&](node* base, bool infinity, vector eye) {
        return as_node(GDS_create_silh_surf(base, GDS_view{infinity, eye}, '+', DS_temporary));
    };
    // Looking along a direction or against it leaves the same silhouette, so opposite directions
    // coincide.
    EXPECT_EQ(COI_surface_surface(silh(cyl, true, x_dir), silh(cyl, true, -1.0 * x_dir)), 0);
    EXPECT_EQ(COI_surface_surface(silh(cyl, true, x_dir), silh(cyl, true, y_dir)), 3);
    // Eye positions are compared by distance: 0.5e-8 apart is within the tolerance and 2e-8, in
    // the next check, is not.
    EXPECT_EQ(COI_surface_surface(silh(cyl, false, {5, 0, 0}), silh(cyl, false, {5, 0, 0.5e-8})), 0);
    EXPECT_EQ(COI_surface_surface(silh(cyl, false, {5, 0, 0}), silh(cyl, false, {5, 0, 2e-8})), 3);
    EXPECT_EQ(COI_surface_surface(silh(cyl, true, x_dir), silh(cyl, false, x_dir)), 3);
    EXPECT_EQ(COI_surface_surface(silh(cyl, true, x_dir), silh(cylinder(origin, z_dir, 2), true, x_dir)), 3);
}

TEST_F(SurfaceCoincidence, OffsetChainsDeeperThanTheBoundFail)
{
    node* base = plane(origin, z_dir);
    // Zero offsets keep the geometry equal to `base` at any depth, so only the nesting can change
    // the answer. Each call builds new nodes, which stops the comparison of pointers from
    // answering at once.
    const auto chain = [&](int depth) {
        node* s = base;
        for (int i = 0; i < depth; ++i) s = offset(s, 0.0);
        return s;
    };
    EXPECT_EQ(COI_surface_surface(chain(10), chain(10)), 0);
    // The bound on nesting lies between 10 and 70, and passing it counts as a failure, 4, not as
    // undecided.
    EXPECT_EQ(COI_surface_surface(chain(70), chain(70)), 4);
}

TEST_F(SurfaceCoincidence, CurvesDefinedOnCoincidentSurfacesDecide)
{
    node* base_line = as_node(GDS_create_line(origin, x_dir, DS_temporary));
    node* xy = plane(origin, z_dir);
    // Another root in the same plane z = 0, so this is a different node for a coincident surface.
    node* same_plane = plane({0.5, 0.5, 0}, z_dir);
    node* above = plane({0, 0, 1}, z_dir);
    // Both curves use the same `base_line`, which leaves the surfaces and the distance to decide
    // the pair.
    const auto offset_curve = [&](node* surface, double d) {
        return as_node(GDS_create_offset_curve(surface, base_line, d, DS_temporary));
    };
    EXPECT_EQ(COI_curve_curve(offset_curve(xy, 0.1), offset_curve(same_plane, 0.1), NULL_DOUBLE), 0);
    EXPECT_EQ(COI_curve_curve(offset_curve(xy, 0.1), offset_curve(above, 0.1), NULL_DOUBLE), 3);
    const double polygon[] = {0, 0, 0, 1, 1, 0};
    const double knots[] = {0, 1};
    const int mults[] = {2, 2};
    const auto sp_curve = [&](node* surface) {
        // A straight parameter curve of degree 1 from (0, 0) to (1, 1); two knots of multiplicity
        // 2 fit its two vertices.
        B_CURVE_s* uv = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary);
        return as_node(GDS_create_sp_curve(uv, surface, DS_temporary));
    };
    EXPECT_EQ(COI_curve_curve(sp_curve(xy), sp_curve(above), NULL_DOUBLE), 3);
    // The planes coincide but their roots differ, so equal parameter curves need not be the same
    // curve in space. The checks rule out "apart" and failure and accept coincident or undecided.
    const int on_coincident = COI_curve_curve(sp_curve(xy), sp_curve(same_plane), NULL_DOUBLE);
    EXPECT_NE(on_coincident, 3);
    EXPECT_NE(on_coincident, 4);
}

// ---------------------------------------------------------------- B-surfaces

// A copy of a B-surface with its net re-indexed: the copy's point (i, j)
// is the original's `source(i, j)`; knots and multiplicities of each of the
// copy's directions come from the given direction of the original, reversed
// and shifted as asked.
struct net_copy {
    bool exchange = false;
    bool reverse_u = false;  // of the copy's u
    bool reverse_v = false;
    // Added to the knots of both directions, which changes the parameters and leaves the shape
    // alone.
    double shift = 0.0;
    // Indices in the copy's own net, after any exchange or reversal; -1 matches no vertex, so
    // nothing is moved.
    int moved_i = -1, moved_j = -1;
    vector move{0, 0, 0};
};

// Reads the original's net and knots into new arrays and builds a new node from them. The original
// is left untouched, and the copy's sense is '+' whatever the original's was.
node* copied(const B_SURFACE_s* original, const net_copy& how)
{
    const NURBS_SURF_s* n = original->nurbs;
    const int nu = how.exchange ? n->n_v_vertices : n->n_u_vertices;
    const int nv = how.exchange ? n->n_u_vertices : n->n_v_vertices;
    const int d = n->vertex_dim;
    std::vector<double> vertices;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            // Reversal is applied to the copy's indices first and the exchange second. For a 6 by
            // 5 net, exchanged with `reverse_u`, the copy is 5 by 6: its (0, 2) becomes (4, 2) and
            // then the original's (2, 4).
            const int ci = how.reverse_u ? nu - 1 - i : i, cj = how.reverse_v ? nv - 1 - j : j;
            const int oi = how.exchange ? cj : ci, oj = how.exchange ? ci : cj;
            // The net is stored with v fastest and `d` values to a vertex, so (2, 4) of a 6 by 5
            // net is vertex 2 * 5 + 4 = 14.
            const double* p = n->bspline_vertices->vertices + (oi * n->n_v_vertices + oj) * d;
            for (int k = 0; k < d; ++k) {
                double value = p[k];
                // Indexes from `x` and so relies on x, y and z lying next to each other. The limit
                // k < 3 keeps a rational vertex's weight unchanged.
                if (i == how.moved_i && j == how.moved_j && k < 3) value += (&how.move.x)[k];
                vertices.push_back(value);
            }
        }
    const auto direction = [&](bool u_of_original, bool reversed, std::vector<double>& knots, std::vector<int>& mults) {
        const int count = u_of_original ? n->n_u_knots : n->n_v_knots;
        const double* k = (u_of_original ? n->u_knots : n->v_knots)->knots;
        const short* m = (u_of_original ? n->u_knot_mult : n->v_knot_mult)->mult;
        for (int i = 0; i < count; ++i) {
            const int from = reversed ? count - 1 - i : i;
            // Reading backwards and negating keeps the knots ascending: 0, 1, 3 becomes -3, -1, 0,
            // and a shift of 3 then gives 0, 2, 3.
            knots.push_back((reversed ? -k[from] : k[from]) + how.shift);
            // Uses the same index as the knot, so each multiplicity stays with its knot under
            // reversal.
            mults.push_back(m[from]);
        }
    };
    std::vector<double> uk, vk;
    std::vector<int> um, vm;
    // The copy's u takes the original's u unless the directions are exchanged; the next line is
    // the mirror of it. The reversal flags always belong to the copy's direction.
    direction(!how.exchange, how.reverse_u, uk, um);
    direction(how.exchange, how.reverse_v, vk, vm);
    // The degrees must change places along with the vertex counts and knots, or the counts would
    // no longer fit one another.
    const int ud = how.exchange ? n->v_degree : n->u_degree, vd = how.exchange ? n->u_degree : n->v_degree;
    return as_node(GDS_create_b_surface_of_data(ud, vd, nu, nv, vertices.data(), static_cast<int>(uk.size()),
                                                static_cast<int>(vk.size()), uk.data(), vk.data(), um.data(), vm.data(),
                                                false, false, false, false, n->rational, d, '+', DS_temporary));
}

TEST_F(SurfaceCoincidence, BSurfacesMatchUnderReparameterisation)
{
    B_SURFACE_s* a = surface_shapes::bicubic();
    B_SURFACE_s* sphere = surface_shapes::rational_sphere(2.0);
    const struct {
        const char* name;
        const B_SURFACE_s* original;
        net_copy how;
        // Each reversal or exchange turns the normal over once: an odd number gives 1, and two,
        // such as an exchange with one reversal, give 0. A moved vertex gives 2, as unequal nets
        // don't prove the surfaces apart.
        int expected;
    } cases[] = {
        {"an exact copy", a, {}, 0},
        {"both directions reversed", a, {false, true, true}, 0},
        {"u reversed", a, {false, true, false}, 1},
        {"v reversed", a, {false, false, true}, 1},
        {"u and v exchanged", a, {true, false, false}, 1},
        {"exchanged with one direction reversed", a, {true, true, false}, 0},
        {"knots shifted by 3", a, {false, false, false, 3.0}, 0},
        {"reversed and shifted", a, {false, true, true, 3.0}, 0},
        {"one inner control point moved 2 tol", a, {false, false, false, 0.0, 2, 2, {0, 0, 2e-8}}, 2},
        {"one corner moved 2 tol", a, {false, false, false, 0.0, 0, 0, {0, 2e-8, 0}}, 2},
        {"a rational sphere reversed in u", sphere, {false, true, false}, 1},
        {"a rational sphere with a weighted point moved", sphere, {false, false, false, 0.0, 1, 1, {0, 0, 2e-8}}, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(COI_surface_surface(as_node(const_cast<B_SURFACE_s*>(c.original)), copied(c.original, c.how)),
                  c.expected)
            << c.name;
    // Equal nets with opposite sense characters also give 1, so the node's sense counts just as
    // the direction of its normal does.
    EXPECT_EQ(COI_surface_surface(as_node(a), as_node(surface_shapes::bicubic('-'))), 1) << "opposite senses";
    EXPECT_EQ(COI_surface_surface(as_node(a), as_node(sphere)), 2) << "different layouts";
}

TEST_F(SurfaceCoincidence, PlanarNetAgainstItsPlane)
{
    const auto net = [](double lift) {
        std::vector<double> v;
        // The vertices have x = i and y = 0, 0.5 and 2. The uneven y spacing keeps the net flat,
        // and `lift` raises the single vertex (1, 2) out of the plane.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) v.insert(v.end(), {double(i), 0.5 * j * j, (i == 1 && j == 2) ? lift : 0.0});
        const double k[] = {0, 1};
        const int m[] = {3, 3};
        return as_node(GDS_create_b_surface_of_data(2, 2, 3, 3, v.data(), 2, 2, k, k, m, m, false, false, false,
                                                    false, false, 3, '+', DS_temporary));
    };
    node* up = plane({0, 0, 0}, z_dir);
    node* down = plane({0, 0, 0}, -1.0 * z_dir);
    // u runs along x and v along y, so u by v points along +z, the normal of `up`.
    EXPECT_EQ(COI_surface_surface(up, net(0.0)), 0) << "u by v along the normal";
    EXPECT_EQ(COI_surface_surface(down, net(0.0)), 1) << "against it";
    EXPECT_EQ(COI_surface_surface(net(0.0), up), 0) << "the B-surface first";
    // One vertex beyond the tolerance gives 3 here, while two B-surfaces that differ at one vertex
    // are only undecided.
    EXPECT_EQ(COI_surface_surface(up, net(2e-8)), 3) << "one vertex 2 tol off";
    EXPECT_EQ(COI_surface_surface(up, net(0.5e-8)), 0) << "one vertex within tol";
}

TEST_F(SurfaceCoincidence, DamagedBSurfaceDataAreUndecided)
{
    B_SURFACE_s* a = surface_shapes::bicubic();
    node* copy = copied(a, {});
    auto* n = reinterpret_cast<B_SURFACE_s*>(copy)->nurbs;
    n->n_u_vertices = 60;  // the vertex array holds 6 x 5
    // Taken at their word, these counts call for 60 * 5 = 300 vertices where 30 are stored, and
    // for more u knots than exist.
    n->n_u_knots = 60;
    EXPECT_EQ(COI_surface_surface(as_node(a), copy), 2);
    EXPECT_EQ(COI_surface_surface(plane(origin, z_dir), copy), 2);
    // Marked rational with no room for the weights: three values a vertex.
    node* weightless = copied(a, {});
    // A rational vertex needs a fourth value for its weight, but this array was filled with three
    // for each.
    reinterpret_cast<B_SURFACE_s*>(weightless)->nurbs->rational = true;
    EXPECT_EQ(COI_surface_surface(as_node(a), weightless), 2) << "rational with three values a vertex";
    // Gives 0 in spite of the damage, since identical pointers are settled before the data matter.
    EXPECT_EQ(COI_surface_surface(weightless, weightless), 0) << "the same node";
    EXPECT_EQ(COI_surface_surface(plane(origin, z_dir), weightless), 2) << "against a plane";
}

// ---------------------------------------------------------------- composites

// A composite of bilinear patches over the grid z = f(x, y), one unit per
// patch, cols x rows patches starting at column c0, row r0; with `exchange`
// the mesh runs y first.
double height(double x, double y) { return 0.1 * x * x + 0.2 * x * y - 0.05 * y * y * y; }

// Neighbouring patches work out their shared corners from the same whole numbers, so the corners
// agree exactly. `lift` raises the whole mesh, and `c0` and `r0` choose which part of the height
// field it covers.
node* composite(int cols, int rows, int c0 = 0, int r0 = 0, bool exchange = false, double lift = 0.0)
{
    std::vector<node*> patches;
    std::vector<BASIC_PATCH_s*> basic;
    // Rows form the outer loop, so patch (c, r) is stored at r * cols + c, the order in which the
    // lists are handed on.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            std::vector<double> v;
            for (int l = 0; l < 2; ++l)
                for (int k = 0; k < 2; ++k) {
                    double x = c0 + c + k, y = r0 + r + l;
                    // The swap comes before `height` is evaluated, so the exchanged mesh still
                    // lies on the same height field. Swapping afterwards would put the corners on
                    // another surface, as `height` is not symmetric in x and y.
                    if (exchange) std::swap(x, y);
                    v.insert(v.end(), {x, y, height(x, y) + lift});
                }
            BASIC_PATCH_s* p = GDS_create_basic_patch(3, 2, 2, v.data(), DS_temporary);
            patches.push_back(as_node(p));
            // The same patches in the same order as `patches`, only under their own type; the
            // creation call takes both lists.
            basic.push_back(p);
        }
    BEZIER_SURF_s* b = GDS_create_bezier_surf(3, cols, rows, 2, 2, patches.data(), basic.data(), 'Y', DS_temporary);
    return as_node(GDS_create_cps(b, nullptr, '+', DS_temporary));
}

TEST_F(SurfaceCoincidence, CompositeMeshInsideAnother)
{
    node* big = composite(3, 2);
    // Covers x from 1 to 3 and y from 1 to 2, the last two patches in the second row of `big`.
    node* second_row = composite(2, 1, 1, 1);
    // A value that is neither of the two real answers, 1 and 2, so an untouched `which` can be
    // told from a written one.
    int which = -7;
    EXPECT_TRUE(COI_cps_meshes_match(&which, big, second_row));
    EXPECT_EQ(which, 1);
    which = -7;
    EXPECT_TRUE(COI_cps_meshes_match(&which, second_row, big));
    EXPECT_EQ(which, 2);
    which = -7;
    // Neither mesh contains the other: one has more rows and the other more columns.
    EXPECT_FALSE(COI_cps_meshes_match(&which, composite(2, 3), composite(3, 2)));
    EXPECT_EQ(which, -7) << "sizes that do not compare leave which untouched";
    which = -7;
    // The size and position fit inside `big`, but all the points are 2e-8 too high, so the refusal
    // comes from comparing points.
    EXPECT_FALSE(COI_cps_meshes_match(&which, big, composite(2, 1, 1, 1, false, 2e-8)));
    EXPECT_EQ(which, 1) << "written once the big mesh is chosen";
}

TEST_F(SurfaceCoincidence, CompositesMatchPointForPointOrStayUndecided)
{
    node* a = composite(3, 2);
    EXPECT_EQ(COI_surface_surface(a, composite(3, 2)), 0) << "the same mesh";
    // Two columns along y by three rows along x cover the same 3 by 2 area as `a`, with the
    // patches stored in another order.
    EXPECT_EQ(COI_surface_surface(a, composite(2, 3, 0, 0, true)), 0) << "the same mesh exchanged";
    EXPECT_EQ(COI_surface_surface(a, composite(3, 2, 0, 0, false, 2e-8)), 2) << "shifted by 2 tol";
    // These four patches are also part of `a`. `COI_cps_meshes_match` accepts a mesh inside
    // another, but for the surface test it isn't enough to decide.
    EXPECT_EQ(COI_surface_surface(a, composite(2, 2)), 2) << "another size";
}

TEST_F(SurfaceCoincidence, DamagedCompositeDataAreUndecided)
{
    node* a = composite(3, 2);
    // Two composites with the same damage, so that their counts compare.
    const struct {
        const char* name;
        // Changes the Bezier data of a finished composite, so the arrays keep their proper size
        // while the fields describing them no longer agree.
        std::function<void(BEZIER_SURF_s*)> damage;
    } cases[] = {
        {"more columns than patches", [](BEZIER_SURF_s* b) { b->col_count = 9; }},
        {"four values a vertex in patches of three", [](BEZIER_SURF_s* b) { b->vertex_dimension = 4; }},
        {"orders beyond the patches' values", [](BEZIER_SURF_s* b) { b->u_order = b->v_order = 7; }},
        {"no patch grid", [](BEZIER_SURF_s* b) { b->unsanitised->bad_patch[4] = nullptr; }},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that damage from one case can't carry over to the next.
        node* d1 = composite(3, 2);
        node* d2 = composite(3, 2);
        c.damage(reinterpret_cast<CPS_s*>(d1)->bezier);
        c.damage(reinterpret_cast<CPS_s*>(d2)->bezier);
        EXPECT_EQ(COI_surface_surface(d1, d2), 2) << c.name;
        int which = -7;
        // The mesh comparison is called directly as well, because it reads the same damaged fields
        // and has to refuse them itself.
        EXPECT_FALSE(COI_cps_meshes_match(&which, d1, d2)) << c.name;
    }
    auto* cps = reinterpret_cast<CPS_s*>(a);
    // The composite has columns 0 to 2, so column 5 names no patch.
    node* outside = as_node(GDS_create_parasurf(cps, 5, 0, '+', DS_temporary));
    // A plane holds no missing patch: the plane row answers "apart".
    EXPECT_EQ(COI_surface_surface(plane(origin, z_dir), outside), 3) << "a PARASURF column outside its composite";
    EXPECT_EQ(COI_surface_surface(outside, plane(origin, z_dir)), 3) << "the PARASURF first";
    // The sphere leaves the missing patch undecided, where the plane answers "apart"; the result
    // depends on the other surface's type.
    EXPECT_EQ(COI_surface_surface(sphere(origin, 1.0), outside), 2);
    // Row -1 tests the lower limit, and the pair is undecided even though the other PARASURF names
    // a real patch.
    node* negative = as_node(GDS_create_parasurf(cps, 0, -1, '+', DS_temporary));
    EXPECT_EQ(COI_surface_surface(negative, as_node(GDS_create_parasurf(cps, 1, 1, '+', DS_temporary))), 2);
}

TEST_F(SurfaceCoincidence, ParametricSurfacesByTheirComposite)
{
    node* a = composite(3, 2);
    auto* cps = reinterpret_cast<CPS_s*>(a);
    // A PARASURF stands for a single patch of its composite, here column 1 of row 0.
    node* para = as_node(GDS_create_parasurf(cps, 1, 0, '+', DS_temporary));
    EXPECT_EQ(COI_surface_surface(para, as_node(GDS_create_parasurf(cps, 1, 0, '-', DS_temporary))), 1)
        << "the same patch, senses differing";
    EXPECT_EQ(COI_surface_surface(para, para), 0);
    // A flat composite in z = 0 against planes.
    std::vector<double> v{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    BASIC_PATCH_s* flat = GDS_create_basic_patch(3, 2, 2, v.data(), DS_temporary);
    node* patches[] = {as_node(flat)};
    node* flat_cps = as_node(GDS_create_cps(GDS_create_bezier_surf(3, 1, 1, 2, 2, patches, &flat, 'Y', DS_temporary),
                                            nullptr, '+', DS_temporary));
    node* flat_para = as_node(GDS_create_parasurf(reinterpret_cast<CPS_s*>(flat_cps), 0, 0, '+', DS_temporary));
    // The flat patch has u along x and v along y, so its normal agrees with +z. Reversing the
    // plane's normal in the next check gives 1.
    EXPECT_EQ(COI_surface_surface(plane(origin, z_dir), flat_para), 0);
    EXPECT_EQ(COI_surface_surface(flat_para, plane(origin, -1.0 * z_dir)), 1);
    EXPECT_EQ(COI_surface_surface(plane({0, 0, 2e-8}, z_dir), flat_para), 3);
}

// ---------------------------------------------------------------- PE surfaces

node* internal_pe(int kind, std::vector<double> reals, node* geometry, char sense = '+')
{
    // The number of reals comes from the vector, so a short or empty list makes data with too few
    // values. As the cases below use it, kind 2 is an offset with its distance in the first real,
    // and kind 1 a region with four bounds.
    INT_PE_DATA_s* data = GDS_create_int_pe_data(kind, static_cast<int>(reals.size()), reals.data(), 0, nullptr,
                                                 DS_temporary);
    node* internal[] = {geometry};
    // The null tree leaves no patches to walk, so a comparison has only the kind, the reals and
    // the internal geometry to go on.
    return as_node(GDS_create_pe_surf(as_node(data), 'I', nullptr, nullptr, 1, internal, sense, DS_temporary));
}

TEST_F(SurfaceCoincidence, InternalPeSurfacesByTheirInternalGeometry)
{
    node* base = plane(origin, z_dir);
    const struct {
        const char* name;
        std::function<node*()> a, b;
        // An offset of -0.1 from the plane facing -z lands at z = 0.1, just as 0.1 from `base`
        // does. The answer is 0, where the like pair of OFFSET_SURF nodes in the pair table gives
        // 1.
        int expected;
    } cases[] = {
        {"offsets of one base with equal distances", [&] { return internal_pe(2, {0.1}, base); },
         [&] { return internal_pe(2, {0.1}, base); }, 0},
        {"offsets of one base with different distances", [&] { return internal_pe(2, {0.1}, base); },
         [&] { return internal_pe(2, {0.2}, base); }, 3},
        {"offsets d and -d of reversed bases", [&] { return internal_pe(2, {0.1}, base); },
         [&] { return internal_pe(2, {-0.1}, plane(origin, -1.0 * z_dir)); }, 0},
        {"nested regions of one geometry", [&] { return internal_pe(1, {0, 1, 0, 1}, base); },
         [&] { return internal_pe(1, {-1, 2, -1, 2}, base); }, 0},
        {"nested regions, senses differing", [&] { return internal_pe(1, {0, 1, 0, 1}, base); },
         [&] { return internal_pe(1, {-1, 2, -1, 2}, base, '-'); }, 1},
        {"an offset with no distance", [&] { return internal_pe(2, {}, base); },
         [&] { return internal_pe(2, {0.1}, base); }, 2},
        {"a region with two of its four bounds", [&] { return internal_pe(1, {0, 1}, base); },
         [&] { return internal_pe(1, {-1, 2, -1, 2}, base); }, 2},
        {"a region against its own geometry, without patches to walk",
         [&] { return internal_pe(1, {0, 1, 0, 1}, base); }, [&] { return base; }, 2},
    };
    // A region inside a larger one of the same geometry counts as coincident: 0 to 1 lies within
    // -1 to 2 both ways. Missing bounds or a missing distance leave the pair undecided.
    for (const auto& c : cases) EXPECT_EQ(COI_surface_surface(c.a(), c.b()), c.expected) << c.name;
    // Two regions of unrelated PE surfaces: neither is the other's geometry
    // (geometry outside a part shares node_id 0).
    node* foreign_tree = as_node(GDS_create_pe_surf(
        as_node(GDS_create_ext_pe_data("surf", 4, 1, 0, nullptr, 0, nullptr, DS_temporary)), 'E', nullptr, nullptr, 0,
        nullptr, '+', DS_temporary));
    // A region of an offset surface, set against a region of a foreign one. Both inner nodes have
    // node_id 0, so matching by that number alone would wrongly pair them.
    node* unrelated = internal_pe(1, {0, 1, 0, 1}, internal_pe(2, {0.3}, base));
    EXPECT_NE(COI_surface_surface(internal_pe(1, {0, 1, 0, 1}, foreign_tree), unrelated), 0);
    node* outer = internal_pe(1, {-1, 2, -1, 2}, base);
    // Its geometry is `outer` itself, not the plane beneath, so the match is found one level down.
    node* region_of_outer = internal_pe(1, {0, 1, 0, 1}, outer);
    EXPECT_EQ(COI_surface_surface(region_of_outer, outer), 0) << "a region whose geometry is the other";
}

TEST_F(SurfaceCoincidence, UnrecognisedInternalPeKindFails)
{
    node* base = plane(origin, z_dir);
    const int before = last_sequence();
    // Kind 3 gives 4, a failure, whereas known kinds with too few reals give 2.
    EXPECT_EQ(COI_surface_surface(internal_pe(3, {0.1}, base), internal_pe(2, {0.1}, base)), 4);
    ERR_record r;
    ERR_ask_nth_error(&r, 0);
    EXPECT_EQ(r.sequence, before + 1);
    // The report names the inner routine for PE pairs, unlike the undecided pairs above, whose
    // reports name `COI_surface_surface`.
    EXPECT_STREQ(r.routine, "COI__pe_surf_pe_surf");
    EXPECT_STREQ(r.file, "COI_PE_SURFACES");
}

TEST_F(SurfaceCoincidence, PeSurfacesThroughTheirPatchTrees)
{
    const auto patch = [](double lift) {
        std::vector<double> v;
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 4; ++k) v.insert(v.end(), {k / 3.0, l / 3.0, lift + 0.1 * k * l});
        BASIC_PATCH_s* p = GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary);
        // Set by hand to fit the net: the highest control point has k = l = 3, which adds 0.1 * 9
        // = 0.9 to `lift`.
        p->patch_box = box{{0, 1}, {0, 1}, {lift, lift + 0.9}};
        return as_node(p);
    };
    const auto foreign = [&](node* tree) {
        const double reals[] = {0};
        EXT_PE_DATA_s* data = GDS_create_ext_pe_data("surf", 4, 1, 0, nullptr, 1, reals, DS_temporary);
        return as_node(GDS_create_pe_surf(as_node(data), 'E', nullptr, tree, 0, nullptr, '+', DS_temporary));
    };
    const auto split = [&](double lift) {
        // The two halves lie at different heights, with boxes from 0 to 0.9 and from 1 to 1.9 for
        // a lift of 0, so a comparison has to pair the right leaves.
        return as_node(GDS_create_super_patch(patch(lift), patch(lift + 1), 0.5, 'U', DS_temporary));
    };
    EXPECT_EQ(COI_surface_surface(foreign(split(0)), foreign(split(0))), 0) << "identical trees";
    // A tree whose leaf is too short to hold its control points.
    const double few[] = {0, 0, 0};
    // A single control point, where the other tree's leaf has sixteen, so the two can't be
    // compared and the pair stays undecided.
    node* short_leaf = as_node(GDS_create_basic_patch(3, 1, 1, few, DS_temporary));
    EXPECT_EQ(COI_surface_surface(foreign(short_leaf), foreign(patch(0))), 2);
    // Against another kind, a patch box the plane cannot meet rejects.
    EXPECT_EQ(COI_surface_surface(foreign(patch(0)), plane({0, 0, 5}, z_dir)), 3);
    // The plane z = 0.5 cuts the patch box, which runs from 0 to 0.9. The box can't exclude the
    // pair, and nothing else confirms it, hence 2.
    EXPECT_EQ(COI_surface_surface(plane({0, 0, 0.5}, z_dir), foreign(patch(0))), 2);
}

// An internal offset against a foreign surface whose base test cannot be
// decided (the base is an internal surface of an unknown kind, which fails):
// the patch trees still decide the pair.
TEST_F(SurfaceCoincidence, OffsetWhoseBaseTestFailsFallsBackOnThePatchTrees)
{
    std::vector<double> v;
    for (int l = 0; l < 4; ++l)
        for (int k = 0; k < 4; ++k) v.insert(v.end(), {k / 3.0, l / 3.0, 0.1 * k * l});
    // Both trees take their leaf from the same values in `v`, so they are equal point for point
    // though their nodes differ.
    const auto leaf = [&] {
        BASIC_PATCH_s* p = GDS_create_basic_patch(3, 4, 4, v.data(), DS_temporary);
        p->patch_box = box{{0, 1}, {0, 1}, {0, 0.9}};
        return as_node(p);
    };
    const double offset[] = {0.1};
    INT_PE_DATA_s* kind_2 = GDS_create_int_pe_data(2, 1, offset, 0, nullptr, DS_temporary);
    // Kind 3 makes the comparison of bases fail with 4, as in the test of the unrecognised kind;
    // that failure must not become the answer for the whole pair.
    node* unknown_base = internal_pe(3, {0.1}, plane(origin, z_dir));
    node* internal[] = {unknown_base};
    // Built directly instead of through `internal_pe`, because that helper gives no patch tree and
    // this test needs one to fall back on.
    node* offset_pe = as_node(GDS_create_pe_surf(as_node(kind_2), 'I', nullptr, leaf(), 1, internal, '+', DS_temporary));
    const double reals[] = {0};
    EXT_PE_DATA_s* data = GDS_create_ext_pe_data("surf", 4, 1, 0, nullptr, 1, reals, DS_temporary);
    node* foreign_pe = as_node(GDS_create_pe_surf(as_node(data), 'E', nullptr, leaf(), 0, nullptr, '+', DS_temporary));
    EXPECT_EQ(COI_surface_surface(offset_pe, foreign_pe), 0) << "identical trees";
    EXPECT_EQ(COI_surface_surface(foreign_pe, offset_pe), 0) << "the foreign surface first";
}

}  // namespace
