// Duplicate geometry: representations compared field by field under the
// two agreement modes (strict tolerance, or relative without one), senses,
// the order of held geometry, rational weights, PE transforms, the second
// hvec of intersection limits, null hvec parameters, SP-curves, old-style
// curves, and chains of held geometry deeper than the depth bound.
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/geometry/surface_shape_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

using surface_shapes::as_node;

// Fixture whose builders put new nodes on the temporary frame at each call, so two calls with
// equal arguments give distinct nodes holding equal data. A pair compared as duplicates therefore
// has to agree by its fields and not by node identity. The two planes made in SetUp are the
// exception: blends, intersections and SP-curves share them.
class Duplicates : public Evaluation {
protected:
    node* plane(vector p, vector n, vector x = null_vector, char sense = '+')
    {
        // The creation call takes no sense here, so it is written into the node afterwards.
        PLANE_s* s = GDS_create_plane(p, n, DS_temporary, x);
        s->sense = sense;
        return as_node(s);
    }
    // Cylinder and circle keep origin, axis and x direction fixed, which leaves the radius as the
    // only field a case can vary.
    node* cylinder(double r) { return as_node(GDS_create_cylinder(origin, z_dir, r, '+', DS_temporary, x_dir)); }
    node* circle(double r) { return as_node(GDS_create_circle(origin, z_dir, r, DS_temporary, x_dir)); }
    node* offset(node* base, double d) { return as_node(GDS_create_offset_surf(base, d, '+', DS_temporary)); }

    // A rational biquadratic net on the unit square with one weight chosen.
    node* rational_net(double weight)
    {
        std::vector<double> v;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // Vertices are stored multiplied by their weight. With weight 0.8 the middle one
                // is (0.4, 0.4, 0, 0.8), with 0.9 it is (0.45, 0.45, 0, 0.9); both project to
                // (0.5, 0.5, 0), so the weight changes the stored numbers but not the projected
                // point.
                const double w = i == 1 && j == 1 ? weight : 1.0;
                v.insert(v.end(), {0.5 * i * w, 0.5 * j * w, 0.0, w});
            }
        const double k[] = {0, 1};
        // Multiplicities 3 + 3 give the six knots that three vertices of degree 2 need in each
        // direction.
        const int m[] = {3, 3};
        return as_node(GDS_create_b_surface_of_data(2, 2, 3, 3, v.data(), 2, 2, k, k, m, m, false, false, false,
                                                    false, true, 4, '+', DS_temporary));
    }

    // Both sides get the same numbers and letter, so exchanging s1 and s2 changes nothing but the
    // order of the supports.
    node* blend(node* s1, node* s2)
    {
        return as_node(GDS_create_blended_edge(GDS_blend_side{s1, 0.5, 1, 'R'}, GDS_blend_side{s2, 0.5, 1, 'R'},
                                               nullptr, '_', nullptr, nullptr, '+', DS_temporary));
    }

    node* internal_pe(TRANSFORM_s* tf)
    {
        const double reals[] = {1.0, 2.0};
        node* data = as_node(GDS_create_int_pe_data(2, 2, reals, 0, nullptr, DS_temporary));
        // A new plane is made for each surface, so two of these agree only if the comparison goes
        // down into the held geometry.
        node* internal[] = {plane(origin, z_dir, x_dir)};
        return as_node(GDS_create_pe_surf(data, 'I', tf, nullptr, 1, internal, '+', DS_temporary));
    }

    TRANSFORM_s* identity()
    {
        auto* tf = reinterpret_cast<TRANSFORM_s*>(DS_alloc_node(TRANSFORM_nt, 0, DS_temporary, nullptr));
        // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix stored as nine numbers.
        for (int i = 0; i < 9; ++i) tf->rotation_matrix[i] = i % 4 == 0 ? 1.0 : 0.0;
        tf->translation_vector = origin;
        tf->scale = 1.0;
        tf->flag = 0;
        tf->perspective_vector = origin;
        return tf;
    }

    // Surface parameters and tangent are left null, so only the position and t can tell two of
    // these apart.
    static hvec at(vector p, double t)
    {
        hvec h{};
        h.pvec = p;
        h.u[0] = h.u[1] = h.v[0] = h.v[1] = NULL_DOUBLE;
        h.tangent = null_vector;
        h.t = t;
        return h;
    }

    // An intersection of two planes along the x axis whose limits are both
    // of type 'T', the second hvec of the end limit at `second_end`.
    node* intersection(vector second_end)
    {
        const hvec start[] = {at(origin, 0.0), at({0, 1, 0}, NULL_DOUBLE)};
        // The argument reaches only the second hvec of the end limit. Intersections built with (1,
        // 1, 0) and (1, 2, 0) thus match in type, surfaces, start limit and first end hvec, and a
        // comparison that stopped at the first hvec would call them equal.
        const hvec end[] = {at(x_dir, 1.0), at(second_end, NULL_DOUBLE)};
        return as_node(GDS_create_intersection(xy_, xz_, 'T', start, 'T', end, DS_temporary));
    }

    node* sp_curve(char b_curve_sense)
    {
        const double polygon[] = {0, 0, 0, 1, 1, 0};
        const double knots[] = {0, 1};
        const int mults[] = {2, 2};
        B_CURVE_s* uv = GDS_create_b_curve(3, 1, 2, polygon, 2, knots, mults, false, false, false, DS_temporary);
        // The sense is set on the held B-curve, not on the SP-curve. The table expects '+' and '-'
        // to be duplicates, so this field must stay out of the SP-curve comparison.
        uv->sense = b_curve_sense;
        return as_node(GDS_create_sp_curve(uv, xy_, DS_temporary));
    }

    // Stacks the given number of offsets on one plane: depth 10 makes eleven nodes, and the planes
    // at the bottom are reached only after ten steps down.
    node* offset_chain(int depth)
    {
        node* s = plane(origin, z_dir, x_dir);
        for (int i = 0; i < depth; ++i) s = offset(s, 0.01);
        return s;
    }

    // Sequence number of the error record at index 0. Reading it before and after a call shows
    // whether the call made a report.
    static int last_sequence()
    {
        ERR_record r;
        ERR_ask_nth_error(&r, 0);
        return r.sequence;
    }

    void SetUp() override
    {
        Evaluation::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the planes would be built on a fixture that is not ready.
        if (HasFatalFailure()) return;
        xy_ = plane(origin, z_dir, x_dir);
        xz_ = plane(origin, y_dir, x_dir);
    }

    node* xy_ = nullptr;
    node* xz_ = nullptr;
};

TEST_F(Duplicates, RepresentationsAgreeOnlyFieldByField)
{
    // The gap between 1.0 and the next double. Without a tolerance this step must pass and 2^-40,
    // 4096 times larger, must fail; 2^-48 passes too where a surface tolerance of 1e-15 counts as
    // none, though it is about 3.6e-15.
    const double two_52 = std::ldexp(1.0, -52);
    const struct {
        const char* name;
        std::function<bool()> test;
        bool expected;
    } cases[] = {
        {"planes differing only in x_axis",
         [&] { return COI_duplicate_surface(plane(origin, z_dir, x_dir), plane(origin, z_dir, y_dir), NULL_DOUBLE); },
         false},
        {"planes of opposite senses",
         [&] {
             return COI_duplicate_surface(plane(origin, z_dir, x_dir), plane(origin, z_dir, x_dir, '-'), NULL_DOUBLE);
         },
         false},
        {"radii 1 and 1 + 2^-52, no tolerance",
         [&] { return COI_duplicate_surface(cylinder(1.0), cylinder(1.0 + two_52), NULL_DOUBLE); }, true},
        {"radii 1 and 1 + 2^-40, no tolerance",
         [&] { return COI_duplicate_surface(cylinder(1.0), cylinder(1.0 + std::ldexp(1.0, -40)), NULL_DOUBLE); },
         false},
        {"radii 0 and 1e-300, no tolerance",
         [&] { return COI_duplicate_surface(cylinder(0.0), cylinder(1e-300), NULL_DOUBLE); }, false},
        {"radii 0.5 and 0.5 + 2^-20 under 2^-20 (strict)",
         [&] {
             // Both radii are exact in binary, so their difference equals the tolerance exactly;
             // the comparison is strict and refuses it. Half that difference passes in the next
             // case.
             return COI_duplicate_surface(cylinder(0.5), cylinder(0.5 + std::ldexp(1.0, -20)), std::ldexp(1.0, -20));
         },
         false},
        {"radii 0.5 and 0.5 + 2^-21 under 2^-20",
         [&] {
             return COI_duplicate_surface(cylinder(0.5), cylinder(0.5 + std::ldexp(1.0, -21)), std::ldexp(1.0, -20));
         },
         true},
        {"cylinders 1 and 1 + 2^-48 under 1e-15 (counts as none: relative)",
         [&] { return COI_duplicate_surface(cylinder(1.0), cylinder(1.0 + std::ldexp(1.0, -48)), 1e-15); }, true},
        {"circles 1 and 1 + 2^-48 under 1e-15 (used as given)",
         [&] { return COI_duplicate_curve(circle(1.0), circle(1.0 + std::ldexp(1.0, -48)), 1e-15); }, false},
        {"circles 1 and 1 + 1e-16 under 1e-15",
         [&] { return COI_duplicate_curve(circle(1.0), circle(1.0 + 2.220446049250313e-16), 1e-15); }, true},
        {"blends with their supports listed in opposite orders",
         [&] { return COI_duplicate_surface(blend(xy_, xz_), blend(xz_, xy_), NULL_DOUBLE); }, false},
        {"blends with the same supports",
         [&] { return COI_duplicate_surface(blend(xy_, xz_), blend(xy_, xz_), NULL_DOUBLE); }, true},
        {"rational nets differing in one weight",
         [&] { return COI_duplicate_surface(rational_net(0.8), rational_net(0.9), NULL_DOUBLE); }, false},
        {"equal rational nets", [&] { return COI_duplicate_surface(rational_net(0.8), rational_net(0.8), NULL_DOUBLE); },
         true},
        {"internal PE surfaces, an identity transform against none",
         [&] { return COI_duplicate_surface(internal_pe(identity()), internal_pe(nullptr), NULL_DOUBLE); }, false},
        {"internal PE surfaces, identity transforms on both",
         [&] { return COI_duplicate_surface(internal_pe(identity()), internal_pe(identity()), 1e-3); }, true},
        {"intersections differing only in the second hvec of a 'T' limit",
         [&] { return COI_duplicate_curve(intersection({1, 1, 0}), intersection({1, 2, 0}), NULL_DOUBLE); }, false},
        {"intersections with equal limits",
         [&] { return COI_duplicate_curve(intersection({1, 1, 0}), intersection({1, 1, 0}), NULL_DOUBLE); }, true},
        {"SP-curves whose B-curves differ only in sense",
         [&] { return COI_duplicate_curve(sp_curve('+'), sp_curve('-'), NULL_DOUBLE); }, true},
        {"offset chains 10 deep", [&] { return COI_duplicate_surface(offset_chain(10), offset_chain(10), NULL_DOUBLE); },
         true},
        {"offset chains deeper than the bound",
         [&] {
             // The two chains are built alike, yet the answer is false: past the bound the walk
             // gives up with "not duplicate", so false does not prove that the geometry differs.
             return COI_duplicate_surface(offset_chain(QSU_geometry_depth_limit + 2),
                                          offset_chain(QSU_geometry_depth_limit + 2), NULL_DOUBLE);
         },
         false},
        {"lines with opposite directions",
         [&] {
             // Both lines cover the same points, but a duplicate needs equal fields, so the
             // reversed direction is enough to refuse.
             return COI_duplicate_curve(as_node(GDS_create_line(origin, x_dir, DS_temporary)),
                                        as_node(GDS_create_line(origin, -1.0 * x_dir, DS_temporary)), NULL_DOUBLE);
         },
         false},
    };
    // The nodes of a case are built only when its callable runs here, and a failed case does not
    // stop those after it.
    for (const auto& c : cases) EXPECT_EQ(c.test(), c.expected) << c.name;
}

TEST_F(Duplicates, HvecsWithANullParameterAgreeByPosition)
{
    const hvec a = at({1, 2, 3}, 0.25);
    const hvec b = at({1, 2, 3}, NULL_DOUBLE);
    const hvec c = at({1, 2, 3}, 0.5);
    // A null t on either side leaves the parameter out of the comparison, so both argument orders
    // are asked. Two real values, 0.25 and 0.5, must still agree.
    EXPECT_TRUE(coi__dup_hvec(&a, &b, NULL_DOUBLE));
    EXPECT_TRUE(coi__dup_hvec(&b, &a, NULL_DOUBLE));
    EXPECT_FALSE(coi__dup_hvec(&a, &c, NULL_DOUBLE));
}

TEST_F(Duplicates, OldStyleAndUnknownKindsAreReportedAndFalse)
{
    node* cpc = DS_alloc_node(CPC_nt, 0, DS_temporary, nullptr);
    int before = last_sequence();
    // Identity is decided before the kind is looked at, so even an old-style node equals itself
    // silently.
    EXPECT_TRUE(COI_duplicate_curve(cpc, cpc, NULL_DOUBLE));
    EXPECT_EQ(last_sequence(), before) << "the same node needs no report";

    // A second node of the same kind gets past the identity test and reaches the report.
    node* other = DS_alloc_node(CPC_nt, 0, DS_temporary, nullptr);
    EXPECT_FALSE(COI_duplicate_curve(cpc, other, NULL_DOUBLE));
    ERR_record r;
    ERR_ask_nth_error(&r, 0);
    EXPECT_EQ(r.error_class, ERR_mild_internal);
    EXPECT_STREQ(r.routine, "COI_duplicate_curve");

    // Read again because the CPC comparison above has added a record of its own.
    before = last_sequence();
    node* line = as_node(GDS_create_line(origin, x_dir, DS_temporary));
    // Two separate lines are needed, as one line passed twice could be accepted by identity before
    // its kind is examined.
    EXPECT_FALSE(COI_duplicate_surface(line, as_node(GDS_create_line(origin, x_dir, DS_temporary)), NULL_DOUBLE));
    EXPECT_GT(last_sequence(), before) << "an unrecognised surface is reported";
    // One null against a surface is no duplicate, while two nulls count as equal.
    EXPECT_FALSE(COI_duplicate_surface(xy_, nullptr, NULL_DOUBLE));
    EXPECT_TRUE(COI_duplicate_surface(nullptr, nullptr, NULL_DOUBLE));
}

}  // namespace
