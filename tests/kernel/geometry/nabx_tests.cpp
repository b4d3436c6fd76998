// Non-axis-aligned boxes of entities: model boxes as nabxes, transforms
// (scaling, collapsed axes, shearing) in both extent conventions, the
// separating-axis clash and containment tests, entity boxes (the size box
// for an entity without a finite box), and the blend-lines boxes of a
// received block.
#include "tests/kernel/geometry/eval_fixture.h"
#include "tests/kernel/maths/report_capture.h"

#include "kernel/blend/ble.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/interface/gm_session.h"
#include "kernel/maths/gtr.h"
#include "kernel/model/mod.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Nabxes = Evaluation;

// Gives the sided form, whose side(i) is a full length: 0 to 2 in x makes side(0) equal to 2. A
// plain nabx, as filled by MOD_nabx_of_local_box, holds half lengths instead, and
// BOX_nabx_apply_transform is tested on both.
BOX_sided_nabx of_box(const box& b)
{
    BOX_sided_nabx n{};
    BOX_box_to_nabx(&n, b.x.low, b.x.high, b.y.low, b.y.high, b.z.low, b.z.high);
    return n;
}

box make_box(double xl, double xh, double yl, double yh, double zl, double zh)
{
    return box{{xl, xh}, {yl, yh}, {zl, zh}};
}

// A general affine transform x -> M x + t (M row by row).
TRANSFORM_s* affine(std::initializer_list<double> m, vector t = {0, 0, 0})
{
    // The three bits are set whatever the entries are, so zero rows and shears are marked as
    // general too. The list has to hold nine numbers in row order; column k of the matrix is then
    // the direction that axis k is sent to.
    TRANSFORM_s* tf = GTR_create_transform(GTR_translation_bit | GTR_rotation_bit | GTR_general_bit, DS_temporary);
    int k = 0;
    for (double v : m) tf->rotation_matrix[k++] = v;
    tf->translation_vector = t;
    return tf;
}

// With (i + 1) % 3 the pairs compared are 0-1, 1-2 and 2-0. Handedness is not looked at, so a test
// that cares about it has to compare with a cross product itself.
bool perpendicular_units(const nabx& n)
{
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(dot(n.axis[i], n.axis[i]) - 1.0) > 1e-12) return false;
        if (std::fabs(dot(n.axis[i], n.axis[(i + 1) % 3])) > 1e-12) return false;
    }
    return true;
}

}  // namespace

TEST_F(Nabxes, ModelBoxesBecomeNabxesWithFullSides)
{
    // The kind counts the sides longer than r, and a side of just r does not count: sides r, r, 1
    // give kind 1, while their lengths are still kept as r and not set to 0.
    const double r = RES_linear();
    struct {
        const char* name;
        box b;
        int kind;
        double sides[3];
    } cases[] = {
        {"solid", make_box(0, 2, 0, 1, 0, 4), 3, {2, 1, 4}},
        {"flat in z", make_box(0, 2, 0, 1, 3, 3), 2, {2, 1, 0}},
        {"a segment along y", make_box(1, 1, 0, 5, 2, 2), 1, {0, 5, 0}},
        {"a point", make_box(1, 1, 2, 2, 3, 3), 0, {0, 0, 0}},
        {"sides of r count as none", make_box(0, r, 0, r, 0, 1), 1, {r, r, 1}},
    };
    for (const auto& c : cases) {
        const BOX_sided_nabx n = of_box(c.b);
        EXPECT_EQ(n.record.kind, c.kind) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(n.side(i), c.sides[i]) << c.name << ", side " << i;
        EXPECT_LT(gap(n.record.centre, {(c.b.x.low + c.b.x.high) / 2, (c.b.y.low + c.b.y.high) / 2,
                                        (c.b.z.low + c.b.z.high) / 2}),
                  1e-15)
            << c.name;
        EXPECT_TRUE(perpendicular_units(n.record)) << c.name;
    }
}

TEST_F(Nabxes, TransformsScaleExtentsAndRebuildCollapsedAxes)
{
    report_capture reports;
    struct {
        const char* name;
        box b;
        TRANSFORM_s* transform;
        int kind;
        double sides[3];
        vector centre;
    } cases[] = {
        {"flat box scaled by 2 keeps its dimension", make_box(0, 2, 0, 1, 3, 3),
         GTR_create_scaling(2, {0, 0, 0}, DS_temporary), 2, {4, 2, 0}, {2, 1, 6}},
        {"turned a quarter about z", make_box(0, 2, 0, 1, 0, 1),
         GTR_create_rotation({0, 0, 0}, {0, 0, 1}, 1, 0, DS_temporary), 3, {2, 1, 1}, {-0.5, 1, 0.5}},
        {"z collapsed to nothing", make_box(0, 2, 0, 1, 0, 1), affine({1, 0, 0, 0, 1, 0, 0, 0, 0}), 2, {2, 1, 0},
         {1, 0.5, 0}},
        {"y and z collapsed", make_box(0, 2, 0, 1, 0, 1), affine({1, 0, 0, 0, 0, 0, 0, 0, 0}), 1, {2, 0, 0},
         {1, 0, 0}},
        {"everything collapsed", make_box(0, 2, 0, 1, 0, 1), affine({0, 0, 0, 0, 0, 0, 0, 0, 0}, {5, 5, 5}), 0,
         {0, 0, 0}, {5, 5, 5}},
    };
    for (auto& c : cases) {
        // Sides are measured along the box's own axes, so the quarter turn keeps them as 2, 1, 1
        // and takes the centre from (1, 0.5, 0.5) to (-0.5, 1, 0.5). A collapsed axis gets side 0
        // and lowers the kind by one, yet it still has to come back as a unit vector perpendicular
        // to the others.
        BOX_sided_nabx n = of_box(c.b);
        BOX_nabx_apply_transform(&n, c.transform);
        EXPECT_EQ(n.record.kind, c.kind) << c.name;
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(n.side(i), c.sides[i], 1e-12) << c.name << ", side " << i;
        EXPECT_LT(gap(n.record.centre, c.centre), 1e-12) << c.name;
        EXPECT_TRUE(perpendicular_units(n.record)) << c.name;
    }
    EXPECT_TRUE(reports.all().empty()) << "no shearing reported for these";

    // A collapsed z is rebuilt as x cross y.
    BOX_sided_nabx flat = of_box(make_box(0, 2, 0, 1, 0, 1));
    // This matrix swaps x and y, so axis 0 becomes (0, 1, 0) and axis 1 becomes (1, 0, 0). Their
    // cross product is (0, 0, -1), so the rebuilt axis points down; putting back the old +z would
    // fail here.
    BOX_nabx_apply_transform(&flat, affine({0, 1, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_LT(gap(flat.record.axis[0], {0, 1, 0}), 1e-12);
    EXPECT_LT(gap(flat.record.axis[2], cross(flat.record.axis[0], flat.record.axis[1])), 1e-12);

    // Half extents of the builders' records scale the same way.
    nabx half{};
    MOD_nabx_of_local_box(&half, {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {-1, -2, -3}, {1, 2, 3});
    BOX_nabx_apply_transform(&half, GTR_create_scaling(3, {0, 0, 0}, DS_temporary));
    EXPECT_NEAR(half.half_length[0], 3, 1e-12);
    EXPECT_NEAR(half.half_length[1], 6, 1e-12);
    EXPECT_NEAR(half.half_length[2], 9, 1e-12);
    EXPECT_EQ(half.kind, 3);
}

TEST_F(Nabxes, ShearingIsReportedAndTheSkewedAxesKept)
{
    report_capture reports;
    BOX_sided_nabx n = of_box(make_box(0, 1, 0, 1, 0, 1));
    // The second column is (0.5, 1, 0), of length sqrt(1.25), about 1.118. Axis 1 is brought back
    // to unit length and side 1 takes up the factor, but the dot product with axis 0 is now 0.447,
    // so the axes are no longer perpendicular.
    BOX_nabx_apply_transform(&n, affine({1, 0.5, 0, 0, 1, 0, 0, 0, 1}));
    ASSERT_FALSE(reports.all().empty());
    EXPECT_EQ(reports.all().back().format, "Shearing not allowed.");
    EXPECT_EQ(reports.all().back().error_class, ERR_warning);
    EXPECT_EQ(reports.all().back().routine, "BOX_nabx_apply_transform");
    const double s = 1 / std::sqrt(1.25);
    EXPECT_LT(gap(n.record.axis[1], {0.5 * s, s, 0}), 1e-12) << "the skewed axis is kept";
    EXPECT_NEAR(n.side(1), std::sqrt(1.25), 1e-12);
}

TEST_F(Nabxes, SeparatingAxesDecideClashAndContainment)
{
    const double r = RES_linear();
    const BOX_sided_nabx unit = of_box(make_box(0, 1, 0, 1, 0, 1));
    // The unit cube turned 45 degrees about z and placed beyond the corner
    // (1, 1): its model box overlaps the unit cube's, its own faces do not.
    BOX_sided_nabx turned = of_box(make_box(-0.5, 0.5, -0.5, 0.5, 0, 1));
    // The turn comes before the shift: the box is still centred on the z axis, so turning leaves
    // its centre in place. Along the diagonal the shifted cube starts at 2.121 - 0.5 = 1.621,
    // beyond the unit cube's corner at 1.414. Centred at (1.2, 1.2) it starts at 1.197 instead,
    // and the two overlap.
    BOX_nabx_apply_transform(&turned, GTR_create_rotation({0, 0, 0}, {0, 0, 1}, std::sqrt(0.5), std::sqrt(0.5),
                                                          DS_temporary));
    BOX_nabx_apply_transform(&turned, GTR_create_translation({1.5, 1.5, 0}, DS_temporary));
    BOX_sided_nabx turned_near = turned;
    turned_near.record.centre = {1.2, 1.2, 0.5};

    struct {
        const char* name;
        BOX_sided_nabx a, b;
        bool clash, a_inside_b;
    } cases[] = {
        {"the same box", unit, unit, true, false},
        {"strictly inside", of_box(make_box(0.2, 0.8, 0.2, 0.8, 0.2, 0.8)), unit, true, true},
        {"inside by only half of r", of_box(make_box(0.5 * r, 1 - 0.5 * r, 0.5 * r, 1 - 0.5 * r, 0.5 * r, 1 - 0.5 * r)),
         unit, true, false},
        {"touching faces", of_box(make_box(1, 2, 0, 1, 0, 1)), unit, true, false},
        {"within r of touching", of_box(make_box(1 + 0.5 * r, 2, 0, 1, 0, 1)), unit, true, false},
        {"3r apart", of_box(make_box(1 + 3 * r, 2, 0, 1, 0, 1)), unit, false, false},
        {"turned, beyond the corner", turned, unit, false, false},
        {"turned, over the corner", turned_near, unit, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BOX_nabxes_may_clash(c.a, c.b), c.clash) << c.name;
        // Clashing has to be symmetric, so both orders are tried; being inside is one-sided. The
        // tolerance works in opposite directions in the two tests: a gap of 0.5 r still clashes,
        // while a margin of 0.5 r is not enough to be inside.
        EXPECT_EQ(BOX_nabxes_may_clash(c.b, c.a), c.clash) << c.name << ", swapped";
        EXPECT_EQ(BOX__nabx_inside(c.a, c.b), c.a_inside_b) << c.name;
    }
    // The axes tried are those of the second argument, so one call can miss a separation that the
    // other order finds. A clash test therefore has to ask both ways.
    EXPECT_FALSE(BOX__nabx_separated_by(turned, unit)) << "the unit cube's axes do not separate them";
    EXPECT_TRUE(BOX__nabx_separated_by(unit, turned)) << "the turned cube's axes do";
}

TEST_F(Nabxes, EntityBoxesByType)
{
    const double v[12] = {0, 0, 0, 1, 2, 0, 2, -1, 1, 3, 0, 0};
    const double knots[2] = {0, 1};
    const int mults[2] = {4, 4};
    // Four-fold knots at both ends make this a single cubic span with the four points as its
    // Bezier points. They do not lie in one plane, so the box has three real sides and kind 3.
    node* b_curve = reinterpret_cast<node*>(GDS_create_b_curve(3, 3, 4, v, 2, knots, mults, false, false, false,
                                                               DS_temporary));
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, b_curve);
    box expected = null_box;
    ASSERT_EQ(QCU_box(&expected, &start, &end, false), 0);

    BOX_sided_nabx n{};
    ASSERT_EQ(BOX_get_entity_box_as_nabx(&n, b_curve, false), 0);
    EXPECT_EQ(n.record.kind, 3);
    EXPECT_NEAR(n.side(0), expected.x.high - expected.x.low, 1e-12);
    EXPECT_NEAR(n.side(2), expected.z.high - expected.z.low, 1e-12);
    EXPECT_NEAR(n.record.centre.y, (expected.y.low + expected.y.high) / 2, 1e-12);

    // An offset plane has no finite box: the size box, never null doubles.
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, {1, 0, 0}));
    node* offset = reinterpret_cast<node*>(GDS_create_offset_surf(plane, 0.5, '+', DS_temporary));
    BOX_sided_nabx sized{};
    const std::string raised = raised_by([&] { EXPECT_EQ(BOX_get_entity_box_as_nabx(&sized, offset, false), 0); });
    ASSERT_EQ(raised, "");
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(sized.side(i), RES_size()) << "side " << i;
    EXPECT_LT(gap(sized.record.centre, {0, 0, 0}), 1e-9);
    EXPECT_EQ(sized.record.kind, 3);

    // A line is not boxed here: 5 and the record untouched.
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_temporary));
    BOX_sided_nabx untouched{};
    // Kinds run from 0 to 3, so 42 cannot come from the call and shows whether the record was
    // written.
    untouched.record.kind = 42;
    EXPECT_EQ(BOX_get_entity_box_as_nabx(&untouched, line, false), 5);
    EXPECT_EQ(untouched.record.kind, 42);
}

namespace {

// A session with a received block of 10 (cube.xmt_txt).
class ReceivedBlock : public ::testing::Test {
protected:
    void SetUp() override
    {
        GM_session_start_options options;
        ASSERT_EQ(GM_session_start(&options), 0);
        ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
        const std::string key = std::string(GRAVOLITH_TEST_DATA) + "/transfer/cube.xmt_txt";
        int n_parts = 0;
        int* tags = nullptr;
        ASSERT_EQ(GM_PART_receive(key.c_str(), GM_PART_receive_options{}, &n_parts, &tags), 0);
        ASSERT_GE(n_parts, 1);
        // The body is looked up before the tag array is freed, since tags[0] cannot be read after
        // that.
        body = DS_node_of_tag(tags[0]);
        std::free(tags);
        ASSERT_EQ(DS_node_type(body), BODY_nt);
    }
    void TearDown() override { EXPECT_EQ(GM_session_stop(), 0); }

    std::vector<EDGE_s*> edges()
    {
        std::vector<EDGE_s*> out;
        // Tags without a node are skipped. The walk goes in tag order, so edges().at(0) is the
        // edge with the lowest tag.
        for (int t = 1; t <= DS_highest_tag(); ++t) {
            node* n = DS_node_of_tag(t);
            if (n != nullptr && DS_node_type(n) == EDGE_nt) out.push_back(reinterpret_cast<EDGE_s*>(n));
        }
        return out;
    }

    node* body = nullptr;
};

}  // namespace

TEST_F(ReceivedBlock, BlendLinesOfAnEdgeWithoutBlendsAddNothing)
{
    BOX_sided_nabx plain{}, with_lines{};
    ASSERT_EQ(BOX_get_entity_box_as_nabx(&plain, body, false), 0);
    // This request is what leaves a cached box on each edge, and the loop below relies on it.
    // Without it the first answer for an edge would be false, as the next test shows.
    ASSERT_EQ(BOX_get_entity_box_as_nabx(&with_lines, body, true), 0);
    EXPECT_EQ(with_lines.record.kind, 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(with_lines.side(i), plain.side(i)) << "side " << i;
    EXPECT_LT(gap(with_lines.record.centre, plain.record.centre), 1e-15);
    EXPECT_NEAR(plain.side(0), 0.01, 1e-6) << "a block of 10 mm";

    // Each edge has its (null) box cached now: answered true from the cache.
    const std::vector<EDGE_s*> all = edges();
    ASSERT_EQ(all.size(), 12u);
    for (EDGE_s* edge : all) {
        // Both pointers start as non-null junk that is not dereferenced, so finding null
        // afterwards proves that the call wrote them.
        node* drawing = reinterpret_cast<node*>(1);
        BLE_ren_curve_item* pieces = reinterpret_cast<BLE_ren_curve_item*>(1);
        EXPECT_FALSE(BLE_ren_edge_pieces(&drawing, &pieces, edge));
        EXPECT_EQ(drawing, nullptr);
        EXPECT_EQ(pieces, nullptr);
        box cached = make_box(1, 2, 3, 4, 5, 6);
        EXPECT_TRUE(BOX__edge_blend_lines_box(&cached, edge));
        EXPECT_EQ(cached.x.low, NULL_DOUBLE);
    }
}

TEST_F(ReceivedBlock, FirstBlendLinesRequestAnswersTheDrawingCodeSecondTheCache)
{
    EDGE_s* edge = edges().at(0);
    box first = make_box(1, 2, 3, 4, 5, 6), second = make_box(1, 2, 3, 4, 5, 6);
    // The return value does not say whether the box is set. It is false when the drawing code
    // finds no pieces and true once the cache answers, with a null box both times, so a caller has
    // to look at the box itself.
    EXPECT_FALSE(BOX__edge_blend_lines_box(&first, edge));
    EXPECT_EQ(first.x.low, NULL_DOUBLE);
    EXPECT_TRUE(BOX__edge_blend_lines_box(&second, edge));
    EXPECT_EQ(second.x.low, NULL_DOUBLE);
}

TEST_F(ReceivedBlock, AnEdgeCarryingDrawingDataIsBoxedByItsPieces)
{
    EDGE_s* edge = edges().at(0);
    // Blend records on its halfedges alone draw nothing: the edge is not
    // blended and has no drawing data.
    BLE_get_he_data(edge->halfedge);
    node* drawing = nullptr;
    BLE_ren_curve_item* pieces = nullptr;
    EXPECT_FALSE(BLE_ren_edge_pieces(&drawing, &pieces, edge));
    EXPECT_EQ(pieces, nullptr);

    // A visible piece: the edge's first half, drawn and boxed.
    cvec start{}, end{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&start, &end, edge->halfedge));
    auto* data = static_cast<BLE_ren_edge_data*>(DS_alloc(sizeof(BLE_ren_edge_data), 2, nullptr));
    auto* piece = static_cast<BLE_ren_piece*>(DS_alloc(sizeof(BLE_ren_piece), 2, nullptr));
    piece->start = start;
    piece->end = end;
    // The block's edges are straight, so the mean of the end points lies on the edge. The copied
    // end still carries the far end's parameter, so t is set to null before QCU_parameterise_cvec
    // works it out for the new point.
    piece->end.pvec = 0.5 * (start.pvec + end.pvec);
    piece->end.t = NULL_DOUBLE;
    QCU_parameterise_cvec(&piece->end, 0);
    data->first = piece;
    // The data is attached before this test first asks for the blend-lines box, because the answer
    // to that first request is cached on the edge.
    DS_attach_ephemeral(edge, data, BLE_ren_edge_data_ephemeral);
    EXPECT_TRUE(BLE_ren_edge_pieces(&drawing, &pieces, edge));
    ASSERT_NE(pieces, nullptr);
    EXPECT_EQ(pieces->letter, 'E');
    EXPECT_EQ(pieces->next, nullptr);
    EXPECT_EQ(drawing, nullptr);

    box b = make_box(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(BOX__edge_blend_lines_box(&b, edge)) << "drawn by its pieces";
    ASSERT_NE(b.x.low, NULL_DOUBLE);
    const vector mid = piece->end.pvec;
    // The limits are one-sided, since the box has to hold the drawn half but may be larger. The
    // check covers x alone.
    EXPECT_LE(b.x.low, std::min(start.pvec.x, mid.x) + 1e-9);
    EXPECT_GE(b.x.high, std::max(start.pvec.x, mid.x) - 1e-9);
}
