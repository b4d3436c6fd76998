// Vertex types at blend ends on the imported cube's corners: one blended
// edge among unblended ones, three equal blends (the neighbours take the
// type too), unequal ranges ordered, a chamfer among rolling balls, two
// blends of different convexity, a vanishing variable blend, a rubber
// edge, the cached type, and which convexities a halfedge may take.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/check/tch.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/ass.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/blend/blend_fixture.h"
#include "tests/kernel/local_ops/lop_fixture.h"

#include <array>
#include <cmath>
#include <optional>
#include <ostream>

namespace {

// A blend request as written on an edge: its type and four ranges.
struct request {
    int type;
    // Copied in this order into the first four reals of the blend fields. A constant blend repeats
    // one value in all four; {0.001, 0, 0, 0.001} gives the two ends different ones.
    std::array<double, 4> ranges;
};

std::optional<request> rolling_ball(double r) { return request{BLE_exact_rb, {r, r, r, r}}; }
std::optional<request> chamfer(double r) { return request{BLE_chamfer, {r, r, r, r}}; }

class VertexTypes : public BlendCubeCorner {
protected:

    // Lays the request out as write_blend_fields takes it: the ranges lead the eight reals and the
    // type leads the five integers. The other values are the same for each request, so two edges
    // written here differ only in type and ranges.
    static void write(EDGE_s* edge, const request& r)
    {
        const double reals[8] = {r.ranges[0], r.ranges[1], r.ranges[2], r.ranges[3], 0, 0, 1, 1};
        const int integers[5] = {r.type, 1, 1, 0, 0};
        ASSERT_NO_FATAL_FAILURE(write_blend_fields(edge, reals, integers));
    }

    void write_corner(const std::optional<request>& on_H, const std::optional<request>& on_H1,
                      const std::optional<request>& on_H2)
    {
        if (on_H) write(H->edge, *on_H);
        if (on_H1) write(H1->edge, *on_H1);
        if (on_H2) write(H2->edge, *on_H2);
    }

    // A halfedge without a record, without a segment or with an unset type gives the same
    // BLE_vxt_unset, so a test cannot tell these apart. The table below writes it as -1.
    static int last_type(const HALFEDGE_s* he)
    {
        const BLE_he_data* rec = record_of(he);
        return rec != nullptr && rec->last != nullptr ? rec->last->vxt : BLE_vxt_unset;
    }
};

struct corner_case {
    const char* name;
    std::optional<request> on_H, on_H1, on_H2;
    // Any status but BLE_vxe_ok ends the test early, so the three types of such a row are not
    // compared.
    int status;
    int type;     // H's
    int type_H1;  // written into H1's last segment (-1: none)
    int type_H2;
};

std::ostream& operator<<(std::ostream& os, const corner_case& c) { return os << c.name; }

class CubeCorner : public VertexTypes, public ::testing::WithParamInterface<corner_case> {};

// Asks about H alone and then reads all three halfedges, because one call can also leave types on
// the neighbours. For ranges 0.002, 0.002 and 0.003 that single question stores 17 on H, 13 on H1
// and 9 on H2.
TEST_P(CubeCorner, TypeAndNeighboursTypes)
{
    const corner_case& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(write_corner(c.on_H, c.on_H1, c.on_H2));
    int type = 0;
    const int status = BLE__get_vx_type(&type, H, false);
    EXPECT_EQ(status, c.status);
    if (c.status != BLE_vxe_ok) return;
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(last_type(H), c.type) << "stored";
    EXPECT_EQ(last_type(H1), c.type_H1);
    EXPECT_EQ(last_type(H2), c.type_H2);
}

// gtest does not take spaces or punctuation in test names, so the generator at the end names the
// rows case0, case1 and so on. Inserting a row renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Blends, CubeCorner,
    ::testing::Values(
        corner_case{"the only blended edge of three", rolling_ball(0.001), {}, {}, BLE_vxe_ok, 2, -1, -1},
        corner_case{"three equal blends", rolling_ball(0.001), rolling_ball(0.001), rolling_ball(0.001), BLE_vxe_ok, 5,
                    5, 5},
        corner_case{"ranges 2, 2 and 3: H2's the odd larger one", rolling_ball(0.002), rolling_ball(0.002),
                    rolling_ball(0.003), BLE_vxe_ok, 17, 13, 9},
        corner_case{"ranges 1, 2 and 3: H's the smallest", rolling_ball(0.001), rolling_ball(0.002),
                    rolling_ball(0.003), BLE_vxe_ok, 28, -1, -1},
        corner_case{"a chamfer among rolling balls", rolling_ball(0.001), rolling_ball(0.001), chamfer(0.001),
                    BLE_vxe_ip, 0, -1, -1},
        corner_case{"three equal chamfers", chamfer(0.001), chamfer(0.001), chamfer(0.001), BLE_vxe_ok, 5, 5, 5}),
    [](const ::testing::TestParamInfo<corner_case>& info) { return "case" + std::to_string(info.index); });

TEST_F(VertexTypes, TwoBlendsOfDifferentConvexityBesideAnUnblendedEdge)
{
    ASSERT_NO_FATAL_FAILURE(write_corner(rolling_ball(0.001), rolling_ball(0.001), {}));
    // The cube has no concave edge: H1's edge is made to read concave.
    BLE_get_he_convexity(H1, false);
    // The call above gives H1 a record with segments, and the convexity is then overwritten on
    // each of them. The query has to work from the recorded value, since the geometry still says
    // convex.
    for (BLE_segment* s = record_of(H1)->first; s != nullptr; s = s->next) s->convexity = BLE_concave;
    int type = 0;
    // A failing status does not leave the output untouched: 11 comes back together with
    // BLE_vxe_ic, though nothing is cached on H's segment.
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ic);
    EXPECT_EQ(type, 11) << "H1's convexity the odd one, H1 blended";
    EXPECT_EQ(last_type(H), BLE_vxt_unset) << "only a classified type is stored";
}

TEST_F(VertexTypes, ACachedTypeIsAnsweredWithoutClassifying)
{
    BLE_get_he_convexity(H, false);
    // No blend is written in this test, so the joint type can only be the one planted here. The
    // convexity call before it is needed to give H a segment that can hold a type.
    record_of(H)->last->vxt = BLE_vxt_joint;
    // Counted after H has its own record, so a rise during the query would come from another
    // halfedge.
    const int with_records = halfedges_with_records();
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ok);
    EXPECT_EQ(type, BLE_vxt_joint);
    EXPECT_EQ(halfedges_with_records(), with_records) << "no neighbour was asked for its convexity";
}

TEST_F(VertexTypes, AVariableBlendVanishingAtTheVertex)
{
    // Seen from the edge's own halfedge, ranges 3 and 2 are those at its end.
    ASSERT_EQ(H->edge->halfedge, H);
    // The second and third ranges are zero and the outer two 0.001, so the blend tapers from 0.001
    // at H's start to nothing at the vertex asked about. This reading holds only because H is the
    // edge's own halfedge.
    ASSERT_NO_FATAL_FAILURE(write_corner(request{BLE_var_rad, {0.001, 0, 0, 0.001}}, {}, {}));
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ok);
    EXPECT_EQ(type, BLE_vxt_convexity_joint);
}

TEST_F(VertexTypes, AVanishingVariableBlendBesideOneThatDoesNotVanish)
{
    // H keeps the tapering blend of the previous test and H1 gets a constant 0.001. The type stays
    // a convexity joint but the status turns from BLE_vxe_ok to BLE_vxe_tme, so the type alone
    // does not tell success.
    ASSERT_NO_FATAL_FAILURE(write_corner(request{BLE_var_rad, {0.001, 0, 0, 0.001}}, rolling_ball(0.001), {}));
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_tme);
    EXPECT_EQ(type, BLE_vxt_convexity_joint);
}

TEST_F(VertexTypes, ABlendedRubberEdgeIsRefusedFromItsParameters)
{
    ASSERT_NO_FATAL_FAILURE(write_corner(rolling_ball(0.001), {}, {}));
    FACE_s* face = BLE__he_face(H);
    // The surface is taken away only for the length of the query. The checks before the restore
    // are EXPECTs, which carry on after a failure; an ASSERT there would return with the face
    // still bare.
    node* kept = face->surface;
    face->surface = nullptr;
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), BLE_vxe_ed_rubber);
    EXPECT_EQ(type, BLE_vxt_unset);
    face->surface = kept;
}

TEST_F(VertexTypes, WhichConvexitiesAHalfedgeMayTake)
{
    // H1's ranges are 0.001 and 0.001001. That difference is enough to refuse concave for this
    // rolling ball, while H, left without a blend, accepts it, so the blend decides and not the
    // convexity alone.
    ASSERT_NO_FATAL_FAILURE(write_corner({}, request{BLE_exact_rb, {0.001, 0.001, 0.001 + 1e-6, 0.001 + 1e-6}}, {}));
    struct acceptable_case {
        const char* name;
        HALFEDGE_s* he;
        int convexity;
        bool acceptable;
    };
    const acceptable_case cases[] = {
        {"convex, unblended", H, BLE_convex, true},
        {"concave, unblended", H, BLE_concave, true},
        {"tangent", H, BLE_tangent, false},
        {"rubber", H, BLE_cvx_rubber, false},
        {"concave, a rolling ball whose ranges differ by 1e-6", H1, BLE_concave, false},
    };
    for (const acceptable_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BLE__convexity_acceptable(c.he, c.convexity), c.acceptable);
    }
}

TEST_F(VertexTypes, TheOddRangeOfThree)
{
    struct order_case {
        const char* name;
        double a, b, c;
        int order;
    };
    const order_case cases[] = {
        {"H's the smallest", 1, 2, 3, 0},
        {"H's equal to H2's, below H1's", 1, 2, 1, 1},
        {"H's equal to H1's, below H2's", 2, 2, 3, 2},
        {"H's above the other two, which agree", 3, 2, 2, 3},
        {"H's the largest of three different", 3, 2, 1, 4},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        BLE_parameters p0{}, p1{}, p2{};
        // Each blend is constant, with its value in all four ranges. Row {1, 2, 1} gives 0.001,
        // 0.002 and 0.001: H1 is the odd one and lies above H, so the answer is 1.
        for (int i = 0; i < 4; ++i) p0.ranges[i] = 0.001 * c.a, p1.ranges[i] = 0.001 * c.b, p2.ranges[i] = 0.001 * c.c;
        EXPECT_EQ(BLE__odd_range_of_three(H, &p0, H1, &p1, H2, &p2), c.order);
    }
}

}  // namespace

namespace {

TEST_F(VertexTypes, TheCliffOfASegmentIsKeptOrNamedByTheRequest)
{
    BLE_get_he_convexity(H, false);
    BLE_segment* seg = record_of(H)->last;
    ASSERT_NE(seg->other, nullptr);
    ASSERT_EQ(H->edge->halfedge, H);
    // The id stays 0 for the first two queries, so their answers can come only from a cliff kept
    // on the segment or on its partner.
    BLE_parameters p{};
    HALFEDGE_s* cliff = nullptr;
    bool on_other = true;

    seg->cliff = H1;
    EXPECT_TRUE(BLE_find_seg_cliff(&cliff, &on_other, &p, H, seg));
    EXPECT_EQ(cliff, H1);
    EXPECT_FALSE(on_other) << "kept on the segment of the edge's own halfedge";
    seg->cliff = nullptr;
    seg->other->cliff = H2;
    EXPECT_TRUE(BLE_find_seg_cliff(&cliff, &on_other, &p, H, seg));
    EXPECT_EQ(cliff, H2);
    EXPECT_TRUE(on_other) << "kept on the partner";
    seg->other->cliff = nullptr;

    // Named by the request: the edge of H's forward halfedge, on H's face
    // (a positive id) or on the face across (negative).
    EDGE_s* named = H->forward->edge;
    // The two kept cliffs were cleared first, so this tag is the only thing left that can name an
    // edge.
    p.id = DS_tag_of_node(reinterpret_cast<node*>(named));
    EXPECT_TRUE(BLE_find_seg_cliff(&cliff, &on_other, &p, H, seg));
    EXPECT_EQ(cliff, H->forward);
    EXPECT_FALSE(on_other);
    EXPECT_EQ(seg->cliff, H->forward) << "stored on the segment";
    // The query just stored its answer here; it is cleared so that the next answer has to come
    // from the new id.
    seg->cliff = nullptr;
    EDGE_s* across = H->other->forward->edge;
    p.id = -DS_tag_of_node(reinterpret_cast<node*>(across));
    EXPECT_TRUE(BLE_find_seg_cliff(&cliff, &on_other, &p, H, seg));
    EXPECT_EQ(cliff, H->other->forward);
    EXPECT_TRUE(on_other);
    EXPECT_EQ(seg->other->cliff, H->other->forward) << "stored on the partner";
    seg->other->cliff = nullptr;
    p.id = DS_tag_of_node(reinterpret_cast<node*>(H->vertex));
    EXPECT_FALSE(BLE_find_seg_cliff(&cliff, &on_other, &p, H, seg)) << "a tag that is not an edge";
    // The same edge was found with a negative tag above. With the positive tag it is sought on H's
    // face, where it does not lie, so the sign alone turns success into failure.
    p.id = DS_tag_of_node(reinterpret_cast<node*>(across));
    EXPECT_FALSE(BLE_find_seg_cliff(&cliff, &on_other, &p, H, seg)) << "an edge not on the face concerned";
}

}  // namespace

namespace {

// A cube edge split at its middle by a vertex where only the two halves
// meet; the first half (H, ending at the middle) carries a rolling ball of
// 1 mm, the second half the case's request.
struct continuing_case {
    const char* name;
    std::optional<request> on_half;
    int status;
    int type;
    // Null means an exact edge. A value makes the second half tolerant, which changes the outcome
    // for an unblended half from BLE_vxe_ic to BLE_vxe_ok.
    double half_tolerance = NULL_DOUBLE;
};

std::ostream& operator<<(std::ostream& os, const continuing_case& c) { return os << c.name; }

class TwoEdgeVertex : public VertexTypes, public ::testing::WithParamInterface<continuing_case> {
protected:
    void SetUp() override
    {
        VertexTypes::SetUp();
        if (HasFatalFailure()) return;
        EDGE_s* edge = edges[0];
        const vector a = edge->halfedge->vertex->point->pvec;
        const vector b = edge->halfedge->other->vertex->point->pvec;
        ASSERT_EQ(DS_node_type(edge->curve), LINE_nt);
        const auto* line = reinterpret_cast<const LINE_s*>(edge->curve);
        half = EUL_g_split_edge(edge, true);
        ASSERT_NE(half, nullptr);
        const auto ends_of = [](const EDGE_s* e, const VERTEX_s* v) {
            return e->halfedge->vertex == v || e->halfedge->other->vertex == v;
        };
        // The middle vertex is the one both halves share. Testing for it means the code need not
        // know which end of the original edge the split kept.
        VERTEX_s* middle = ends_of(half, edge->halfedge->vertex) ? edge->halfedge->vertex : edge->halfedge->other->vertex;
        ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(middle),
                                      reinterpret_cast<node*>(EUL_create_point(0.5 * (a + b), DS_permanent)), 0),
                  1);
        ASSERT_EQ(MOD_attach_geometry(reinterpret_cast<node*>(half),
                                      reinterpret_cast<node*>(GDS_create_line(line->pvec, line->direction,
                                                                              DS_permanent)),
                                      0),
                  1);
        EXPECT_TRUE(TCH__body(body, true)) << "the split cube is a sound body topologically";
        // The vertex asked about is the one at a halfedge's end, so H must be the halfedge of the
        // first half that ends at the middle.
        H = edge->halfedge->vertex == middle ? edge->halfedge : edge->halfedge->other;
        ASSERT_EQ(BLE_n_edges_at_he_vertex(H), 2);
        H1 = BLE_he_across_next(H);
        ASSERT_EQ(H1->edge, half);
    }
    EDGE_s* half = nullptr;
};

TEST_P(TwoEdgeVertex, ABlendContinuingOntoTheOtherHalf)
{
    const continuing_case& c = GetParam();
    half->tolerance = c.half_tolerance;
    ASSERT_NO_FATAL_FAILURE(write(H->edge, *rolling_ball(0.001)));
    if (c.on_half) {
        ASSERT_NO_FATAL_FAILURE(write(half, *c.on_half));
    }
    int type = 0;
    EXPECT_EQ(BLE__get_vx_type(&type, H, false), c.status);
    EXPECT_EQ(type, c.type);
    // Only the row whose halves have ranges 0.001 and 0.002 gets past this line. For it the end
    // check must give 2 and record a single BLE_err_range against the other half, not against the
    // edge being checked.
    if (c.status != BLE_vxe_ip) return;
    BLE_parameters p{};
    ASSERT_EQ(BLE_he_blend_parameters(&p, H), BLE_fp_ok);
    BLE_reset_error_list();
    EXPECT_EQ(check_blend_end_vertex(H, &p), 2);
    LIST_s* codes = BLE_error_list();
    ASSERT_EQ(LIS_length(codes), 1);
    const auto* entry = static_cast<const BLE_error_entry*>(LIS_entry_address(codes, 1));
    EXPECT_EQ(entry->code, BLE_err_range);
    EXPECT_EQ(entry->entity, reinterpret_cast<node*>(half));
}

INSTANTIATE_TEST_SUITE_P(
    Halves, TwoEdgeVertex,
    ::testing::Values(continuing_case{"into an unblended exact edge", {}, BLE_vxe_ic, BLE_vxt_joint},
                      continuing_case{"into an unblended tolerant edge: the blend runs out", {}, BLE_vxe_ok,
                                      BLE_vxt_convexity_joint, 1e-5},
                      continuing_case{"into a blended edge of equal range", rolling_ball(0.001), BLE_vxe_ok,
                                      BLE_vxt_joint},
                      continuing_case{"into a blended edge of another range", rolling_ball(0.002), BLE_vxe_ip,
                                      BLE_vxt_joint}),
    [](const ::testing::TestParamInfo<continuing_case>& info) { return "case" + std::to_string(info.index); });

// The apex of a pyramid over a three-pointed star: six edges meet there,
// convex towards the points and concave towards the notches between them.
class StarApexVertex : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        BLE__reset_module_state();
    }

    // The apex edges' halfedges ending at the apex, in turning order from
    // one towards a point of the star.
    std::vector<HALFEDGE_s*> build_star_apex()
    {
        std::vector<vector> base;
        for (int i = 0; i < 6; ++i) {
            // The six base corners stand 60 degrees apart, at radius 2 for even i and 0.8 for odd.
            // The straight line between two neighbouring points passes 2 * cos 60 = 1.0 from the
            // centre, so a corner at 0.8 lies inside it and forms a notch; above 1.0 the base
            // would be convex.
            const double a = M_PI * i / 3, radius = i % 2 == 0 ? 2.0 : 0.8;
            base.push_back({radius * std::cos(a), radius * std::sin(a), 0});
        }
        solid s = pyramid_over(base, {0, 0, 1});
        VERTEX_s* apex = s.vertices.back();
        HALFEDGE_s* H = nullptr;
        // Looks for a halfedge that ends at the apex and starts more than 1.5 from the axis, which
        // separates the points at 2 from the notches at 0.8. Both halfedges of an edge are tried.
        for (HALFEDGE_s* h = apex->halfedge; h != nullptr && H == nullptr; h = h->next_at_vx)
            for (HALFEDGE_s* x : {h, h->other})
                if (x->vertex == apex && x->other->vertex != nullptr && x->other->vertex->point != nullptr &&
                    std::hypot(x->other->vertex->point->pvec.x, x->other->vertex->point->pvec.y) > 1.5)
                    H = x;
        std::vector<HALFEDGE_s*> round;
        // X->forward leaves the apex, so its partner ends there and is the next edge round. The
        // walk stops on coming back to H; the limit of 7 ends one that does not close, and the
        // caller's check for 6 then fails, as it does for the empty result when no H was found.
        for (HALFEDGE_s* X = H; X != nullptr && round.size() < 7; X = X->forward->other) {
            if (!round.empty() && X == H) break;
            round.push_back(X);
        }
        return round;
    }
};

TEST_F(StarApexVertex, SixAlternatingBlendsMeetOnlyWhenTheEdgeAskedAboutIsBlendedToo)
{
    struct row {
        const char* name;
        double on_H_parity, on_other_parity;
        // Only an argument of the query: all six edges get a blend request in each row, including
        // the row with false here.
        bool H_blended;
        int type;
    };
    for (const row& r : {row{"H's parity the larger radius", 0.1, 0.05, true, 27},
                         row{"H's parity the smaller radius", 0.05, 0.1, true, 28},
                         row{"H itself unblended: five blends meet at it", 0.1, 0.05, false, 29}}) {
        SCOPED_TRACE(r.name);
        // Each row needs a fresh body, since requests and records stay on the edges. The first
        // TearDown undoes the SetUp gtest ran, and gtest's own TearDown undoes the last SetUp, so
        // the calls stay paired.
        TearDown();
        SetUp();
        const std::vector<HALFEDGE_s*> round = build_star_apex();
        ASSERT_EQ(round.size(), 6u);
        for (std::size_t i = 0; i < round.size(); ++i)
            ASSERT_NO_FATAL_FAILURE(
                write_blend_request(round[i]->edge, BLE_exact_rb, i % 2 == 0 ? r.on_H_parity : r.on_other_parity));
        for (std::size_t i = 0; i < round.size(); ++i)
            ASSERT_EQ(BLE_get_he_convexity(round[i], false), i % 2 == 0 ? BLE_convex : BLE_concave) << i;
        int type = BLE_vxt_unset;
        BLE_parameters p0{};
        ASSERT_EQ(BLE_he_blend_parameters(&p0, round[0]), BLE_fp_ok);
        EXPECT_EQ(BLE__vx_type_many_edges(&type, &p0, round[0], r.H_blended, false), BLE_vxe_ok);
        EXPECT_EQ(type, r.type);
    }
}

}  // namespace
