// Sanitising composite curves: the one-way `check` state, the result codes,
// splitting at null chords and where a turning polygon's halves turn
// equally, the depth bound, and split pieces that agree with their parent.
#include "kernel/construct/cns.h"
#include "kernel/data/ds.h"
#include "kernel/facet/ren.h"
#include "kernel/maths/res.h"
#include "kernel/solve/sol.h"
#include "tests/kernel/geometry/eval_fixture.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using CpcSanitise = Evaluation;

node* as_node(void* p) { return static_cast<node*>(p); }

// A one-segment CPC on the given control points (3-D, or 4-D homogeneous).
CPC_s* cpc_of(const std::vector<double>& values, int order, int dimension, char check = 'U')
{
    // The curve is built from an array of segment pointers, so a count of 1 goes with the address
    // of this single local pointer.
    node* segment = as_node(GDS_create_basic_segment(dimension, order, values.data(), DS_temporary));
    BEZIER_CURVE_s* form = GDS_create_bezier_curve(static_cast<short>(dimension), 1, static_cast<short>(order),
                                                   &segment, check, DS_temporary);
    return GDS_create_cpc(form, nullptr, DS_temporary);
}

// The point of a Bezier polygon at s (de Casteljau, weights divided out).
vector bezier_point(const double* points, int order, int dim, double s)
{
    // Works on a copy, since the rounds below overwrite the points in place and the caller's
    // polygon is compared again at other parameters.
    std::vector<double> p(points, points + order * dim);
    // Round r leaves order - r points. Going up in i is what makes the in-place update right:
    // point i + 1 still holds the previous round's value when point i is computed from it.
    for (int r = 1; r < order; ++r)
        for (int i = 0; i < order - r; ++i)
            for (int d = 0; d < dim; ++d) p[i * dim + d] = (1 - s) * p[i * dim + d] + s * p[(i + 1) * dim + d];
    // The weight is interpolated like the other coordinates and divided out only at the end;
    // dividing earlier would give a different point on a rational curve.
    const double w = dim == 4 ? p[3] : 1.0;
    return vector{p[0] / w, p[1] / w, p[2] / w};
}

// Each leaf of the tree with its interval in the top-level segment.
void leaves(node* n, double low, double high, const std::function<void(const BASIC_SEGMENT_s*, double, double)>& fn)
{
    // A super segment's split is a parameter of the top-level segment, not of the node's own
    // range, so it is passed down unscaled. With 0.5 at the root and 0.25 in its first child, the
    // leaves cover [0, 0.25], [0.25, 0.5] and [0.5, 1].
    if (DS_node_type(n) == SUPER_SEGMENT_nt) {
        auto* s = reinterpret_cast<SUPER_SEGMENT_s*>(n);
        leaves(s->first, low, s->split, fn);
        leaves(s->last, s->split, high, fn);
        return;
    }
    fn(reinterpret_cast<const BASIC_SEGMENT_s*>(n), low, high);
}

// Every leaf agrees with the whole segment at 50 parameters.
void expect_pieces_agree(node* tree, const std::vector<double>& whole, int order, int dimension)
{
    leaves(tree, 0.0, 1.0, [&](const BASIC_SEGMENT_s* leaf, double low, double high) {
        for (int j = 0; j < 50; ++j) {
            // Dividing by 49 makes the 50 samples include both ends, 0 and 1, where neighbouring
            // leaves meet.
            const double s = j / 49.0;
            const vector a = bezier_point(leaf->bezier_vertices, order, dimension, s);
            // Maps the leaf's own parameter to the parent's: s = 0.5 on a leaf over [0.5, 1] is
            // 0.75 on the whole. Leaves are read with the parent's order and dimension, so
            // splitting has to preserve both.
            const vector b = bezier_point(whole.data(), order, dimension, low + s * (high - low));
            EXPECT_LT(gap(a, b), 1e-12) << "leaf over [" << low << ", " << high << "] at " << s;
        }
    });
}

// Reads the values with a stride of 3, so it suits only non-rational polygons.
double turning_of(const double* values, int order)
{
    std::vector<vector> p;
    for (int i = 0; i < order; ++i) p.push_back({values[3 * i], values[3 * i + 1], values[3 * i + 2]});
    return SOL_polygon_turning_angle(p.data(), order, 1);
}

// A quadratic turning through `angle` at its middle vertex.
std::vector<double> corner(double angle) { return {0, 0, 0, 1, 0, 0, 1 + std::cos(angle), std::sin(angle), 0}; }

// Has no null chord and turns by about 0.39 radians in all, far below a right angle, so nothing in
// its shape calls for a split or a failure.
const std::vector<double> clean_cubic = {0, 0, 0, 1, 0.2, 0, 2, 0.2, 0, 3, 0, 0};

}  // namespace

TEST_F(CpcSanitise, CheckStateAndResultCodes)
{
    // This corner turns by 2.0, more than pi/2, and would be split if it were examined. The
    // unchanged segment pointer therefore shows that 'V' alone ends the call.
    CPC_s* valid = cpc_of(corner(2.0), 3, 3, 'V');
    node* before = valid->bezier->segment[0];
    EXPECT_EQ(CNS_sanitise_cpc(nullptr, valid, 0, 1), 0);
    EXPECT_EQ(valid->bezier->segment[0], before) << "a valid curve is not touched";
    // The same cubic gives 0 from state 'U' in the table below, so the 5 here comes from the 'I'
    // state and not from the shape.
    EXPECT_EQ(CNS_sanitise_cpc(nullptr, cpc_of(clean_cubic, 4, 3, 'I'), 0, 1), 5);

    struct code_case {
        const char* name;
        std::vector<double> values;
        int order, dimension, flag_a, flag_b;
        int code;
        char check;
    };
    // With both flags clear the clean cubic ends in 'S' rather than 'V', although the code is 0 in
    // both rows.
    const code_case cases[] = {
        {"receive's call on a clean curve", clean_cubic, 4, 3, 0, 1, 0, 'V'},
        {"both flags clear", clean_cubic, 4, 3, 0, 0, 0, 'S'},
        {"negative weight", {0, 0, 0, 1, 1, 0, 0, -1, 2, 0, 0, 1}, 3, 4, 0, 1, 1, 'I'},
        {"null end chord", {0, 0, 0, 1, 0, 0, 1, 0, 0}, 3, 3, 0, 1, 2, 'I'},
        // A cusp at t = 0.5: its halves have null end chords.
        {"cusp", {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}, 4, 3, 0, 1, 3, 'I'},
    };
    for (const code_case& c : cases) {
        // Each case needs a fresh curve in state 'U', because a call leaves its verdict in `check`
        // and a later call would answer from that.
        CPC_s* cpc = cpc_of(c.values, c.order, c.dimension);
        vector where = null_vector;
        EXPECT_EQ(CNS_sanitise_cpc(&where, cpc, c.flag_a, c.flag_b), c.code) << c.name;
        EXPECT_EQ(cpc->bezier->check, c.check) << c.name;
        // The repeated end point of that case is (1, 0, 0), so x = 1 tells a reported position
        // from the initial null vector.
        if (c.code == 2) {
            EXPECT_EQ(where.x, 1.0) << c.name;
        }
        // The cusp polygon turns far enough to need splitting, and the failure shows only in the
        // halves: the left one ends with (0.5, 0.75) twice. The curve must still hold its basic
        // segment, not a partly built tree.
        if (c.code == 3) {
            EXPECT_EQ(DS_node_type(cpc->bezier->segment[0]), BASIC_SEGMENT_nt) << "the old segment is kept";
        }
    }

    // A Bezier form whose segment count exceeds its array.
    CPC_s* damaged = cpc_of(clean_cubic, 4, 3);
    // The count is changed after construction, while the array still holds one segment. Unlike the
    // earlier 5, this call starts from 'U' and must itself move the state to 'I'.
    damaged->bezier->segment_count = 3;
    EXPECT_EQ(CNS_sanitise_cpc(nullptr, damaged, 0, 1), 5);
    EXPECT_EQ(damaged->bezier->check, 'I');
}

TEST_F(CpcSanitise, TurningPolygonIsSplitWhereItsHalvesTurnEqually)
{
    // Sits on the limit itself: a turn of pi/2 is accepted and only a larger one is split.
    CPC_s* right_angle = cpc_of(corner(0.5 * std::numbers::pi), 3, 3);
    EXPECT_EQ(CNS_sanitise_cpc(nullptr, right_angle, 0, 1), 0);
    EXPECT_EQ(DS_node_type(right_angle->bezier->segment[0]), BASIC_SEGMENT_nt) << "a right angle is left alone";

    // Turns by about 1.67, just past the limit. Both chords have length 1, so the equal halves
    // turn by about 0.84 each and one split is enough.
    const std::vector<double> values = corner(0.5 * std::numbers::pi + 0.1);
    CPC_s* cpc = cpc_of(values, 3, 3);
    EXPECT_EQ(CNS_sanitise_cpc(nullptr, cpc, 0, 1), 0);
    EXPECT_EQ(cpc->bezier->check, 'V');
    node* top = cpc->bezier->segment[0];
    // Assertions rather than expectations guard the node types, because the casts that follow are
    // only valid for the matching type.
    ASSERT_EQ(DS_node_type(top), SUPER_SEGMENT_nt);
    auto* super = reinterpret_cast<SUPER_SEGMENT_s*>(top);
    ASSERT_EQ(DS_node_type(super->first), BASIC_SEGMENT_nt) << "split once";
    ASSERT_EQ(DS_node_type(super->last), BASIC_SEGMENT_nt);
    const double first = turning_of(reinterpret_cast<BASIC_SEGMENT_s*>(super->first)->bezier_vertices, 3);
    const double last = turning_of(reinterpret_cast<BASIC_SEGMENT_s*>(super->last)->bezier_vertices, 3);
    EXPECT_NEAR(first, last, 1e-6);
    EXPECT_LT(first, 0.5 * std::numbers::pi);
    EXPECT_LT(last, 0.5 * std::numbers::pi);
    expect_pieces_agree(top, values, 3, 3);
}

TEST_F(CpcSanitise, NullChordsAreSplitAtTheirMiddle)
{
    struct chord_case {
        const char* name;
        std::vector<double> values;
        int order;
        double split;
    };
    // Chord i of a degree n polygon is split at (i + 0.5) / n: chord 2 of the quartic gives 2.5 /
    // 4 = 0.625 and chord 1 of the cubic 1.5 / 3 = 0.5. Leaving out the null chord, the polygons
    // turn by about 1.39 and 0.93, below pi/2, so turning does not cause these splits.
    const chord_case cases[] = {
        // Control points 2 and 3 coincide: the chord before the last.
        {"quartic, chord n - 3", {0, 0, 0, 1, 0, 0, 2, 0.5, 0, 2, 0.5, 0, 3, 0, 0}, 5, 2.5 / 4},
        {"cubic, middle chord", {0, 0, 0, 1, 0.5, 0, 1, 0.5, 0, 2, 0, 0}, 4, 0.5},
    };
    for (const chord_case& c : cases) {
        CPC_s* cpc = cpc_of(c.values, c.order, 3);
        EXPECT_EQ(CNS_sanitise_cpc(nullptr, cpc, 0, 1), 0) << c.name;
        node* top = cpc->bezier->segment[0];
        ASSERT_EQ(DS_node_type(top), SUPER_SEGMENT_nt) << c.name;
        EXPECT_DOUBLE_EQ(reinterpret_cast<SUPER_SEGMENT_s*>(top)->split, c.split) << c.name;
        expect_pieces_agree(top, c.values, c.order, 3);
    }
}

TEST_F(CpcSanitise, SubdivisionStopsAtTheDepthBound)
{
    // A turn of 2.5 needs a split, which is what brings the depth bound into play.
    const std::vector<double> values = corner(2.5);
    node* segment = as_node(GDS_create_basic_segment(3, 3, values.data(), DS_temporary));
    // The handler hands the raised record back as the result, so the error can be inspected here
    // instead of ending the test.
    const ERR_record deep = ERR_protect(
        [&] {
            CNS__sanitise_segment(nullptr, segment, 3, 3, 0.0, 1.0, DS_temporary, CNS_sanitise_depth_limit);
            return ERR_record{};
        },
        [](const ERR_record& r) { return r; });
    EXPECT_STREQ(deep.module, "CNS");
    EXPECT_EQ(deep.error_class, ERR_exception);
    // The segment has to survive the error intact, as the next call uses it again.
    EXPECT_EQ(DS_node_type(segment), BASIC_SEGMENT_nt) << "the segment is not split or freed";

    // One level above the bound the same segment is split.
    node* split = CNS__sanitise_segment(nullptr, segment, 3, 3, 0.0, 1.0, DS_temporary, CNS_sanitise_depth_limit - 1);
    // The halves turn by 1.25 each, under pi/2, so the one level still available is sufficient.
    EXPECT_EQ(DS_node_type(split), SUPER_SEGMENT_nt);
}
