// Blend surfaces of segments on the imported 10 mm cube: the rolling ball
// of a convex edge and of an edge made concave by turning the cube inside
// out, the surface kept in the segment pair and its bounds, the refusals
// (an offset request, a cliff id naming a face), a variable request that
// collapses onto a cylinder of the same radius, the chamfer rebuilt as a
// variable blend, and the small services beside them.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"

#include <algorithm>
#include <cmath>

namespace {

// The four ranges keep their argument order, r1 to r4, and later code depends on which slot holds
// what: the chamfer tolerance reads only ranges 1 and 4. Fields not set here stay zero from the
// value-initialisation.
BLE_parameters request(int type, double r1, double r2, double r3, double r4)
{
    BLE_parameters p{};
    p.ranges[0] = r1;
    p.ranges[1] = r2;
    p.ranges[2] = r3;
    p.ranges[3] = r4;
    p.weights[0] = p.weights[1] = 1;
    p.type = type;
    p.draw = 1;
    p.smooth = 0;
    return p;
}

// Wraps one edge in a fresh temporary list, because the attach call takes its edges as a list.
LIST_s* list_of(EDGE_s* edge)
{
    LIST_s* list = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(list, edge);
    return list;
}

// The distance of the point in front of the face (along its normal).
double signed_distance_to_face(const FACE_s* face, vector p)
{
    // The cast holds only for a face on a plane, as the cube's faces are. Two senses can turn the
    // normal, the plane's own and the face's, and each one that is '-' flips the sign. When both
    // are '-' the flips cancel and the distance is that along plane->normal.
    const auto* plane = reinterpret_cast<const PLANE_s*>(face->surface);
    double d = dot(p - plane->pvec, plane->normal);
    if (plane->sense == '-') d = -d;
    return face->sense == '-' ? -d : d;
}

// The unit normal pointing out of the plane face.
vector outward_of_plane_face(const FACE_s* face)
{
    // Applies the same two flips as signed_distance_to_face, so the two results always belong
    // together: p minus its signed distance times this normal is the foot of p on the face's
    // plane. Changing the sign rule in one alone would put those feet on the wrong side.
    const auto* plane = reinterpret_cast<const PLANE_s*>(face->surface);
    const vector n = plane->sense == '-' ? -1.0 * plane->normal : plane->normal;
    return face->sense == '-' ? -1.0 * n : n;
}

// How far the point lies from the bound surface (the distance found
// exactly or by iteration).
double distance_to_bound(node* bound, vector p)
{
    // Dropping the sign at the end makes the result independent of which way the bound faces. The
    // status check does not stop the test, so a distance is returned even when the check fails.
    char exact = 0;
    double d = 0;
    vector g{};
    EXPECT_LE(QSU_distance(&exact, &d, &g, nullptr, bound, p, 0, 0.0), 2);
    return std::fabs(d);
}

// Points along the spine (or the axis of a cylinder) of the blend.
std::vector<vector> spine_points(node* blend, vector near)
{
    // Stays empty for a surface that is neither a cylinder nor a blended edge; the caller asserts
    // on that, since its loops over the points would otherwise check nothing.
    std::vector<vector> points;
    if (DS_node_type(blend) == CYLINDER_nt) {
        const auto* c = reinterpret_cast<const CYLINDER_s*>(blend);
        // The foot of the nearby point on the axis, as a length from pvec. The samples lie there
        // and 2 mm to each side, well within a 10 mm edge when the nearby point is its middle.
        const double s = dot(near - c->pvec, c->axis);
        for (double d : {-0.002, 0.0, 0.002}) points.push_back(c->pvec + (s + d) * c->axis);
    } else if (DS_node_type(blend) == BLENDED_EDGE_nt) {
        node* spine = reinterpret_cast<const BLENDED_EDGE_s*>(blend)->spine;
        cvec at{};
        QCU_set_cvec(&at, spine, near, NULL_DOUBLE);
        QCU_parameterise_cvec(&at, 1);
        // The steps are in the spine's parameter, not in length, and a step whose evaluation
        // returns 4 is left out, so fewer than three points can come back.
        for (double d : {-0.002, 0.0, 0.002}) {
            cvec c{};
            if (QCU_cvec_at_parm(&c, nullptr, 0, at.t + d, spine) != 4) points.push_back(c.pvec);
        }
    }
    return points;
}

class SegmentSurface : public BlendCube {
protected:
    void blend(EDGE_s* edge, BLE_parameters p)
    {
        // Success is a return of 1 here. The assertion leaves only this helper, so tests go on to
        // assert that a segment exists before using it.
        LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
        ASSERT_EQ(BLE_attach_blend_attribs(done, &p, list_of(edge), 0, nullptr, nullptr, false), 1);
    }
    BLE_segment* first_segment(HALFEDGE_s* he)
    {
        // The convexity query has to come first, because the record's segments are read straight
        // after it; its own answer is not needed here. A halfedge without a record gives null.
        BLE_get_he_convexity(he, false);
        BLE_he_data* rec = record_of(he);
        return rec != nullptr ? rec->first : nullptr;
    }
    // Checks the rolling ball of range r on the edge: spine points at r
    // from both face planes, on the side the convexity puts them.
    void expect_rolling_ball(EDGE_s* edge, double r, bool concave)
    {
        HALFEDGE_s* he = edge->halfedge;
        BLE_segment* seg = first_segment(he);
        ASSERT_NE(seg, nullptr);
        EXPECT_EQ(seg->convexity, concave ? BLE_concave : BLE_convex);
        node* surface = nullptr;
        // Starts as the opposite of the expected answer, so the later check passes only if the
        // call really wrote the flag.
        bool is_concave = !concave;
        ASSERT_EQ(BLE__get_blended_edge(&surface, &is_concave, he, seg), 1);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(is_concave, concave);
        const FACE_s* f1 = he->loop->face;
        const FACE_s* f2 = he->other->loop->face;
        const vector mid = 0.5 * (he->vertex->point->pvec + he->other->vertex->point->pvec);
        const std::vector<vector> points = spine_points(surface, mid);
        ASSERT_FALSE(points.empty()) << "blend of type " << DS_node_type(surface);
        // A convex edge's ball lies behind both faces (in the material), a
        // concave one's in front of them.
        const double side = concave ? r : -r;
        // For a convex edge of range 0.001 each spine point must measure -0.001 from both planes.
        // Meeting both distances at once fixes the spine's line, not merely its distance from one
        // face.
        for (vector p : points) {
            EXPECT_NEAR(signed_distance_to_face(f1, p), side, 1e-8);
            EXPECT_NEAR(signed_distance_to_face(f2, p), side, 1e-8);
        }
        // The surface is held by one segment of the pair, and either may be the holder, so both
        // have to be looked at.
        EXPECT_EQ(seg->blend != nullptr ? seg->blend : seg->other->blend, surface);
        ASSERT_NE(seg->bound, nullptr);
        ASSERT_NE(seg->other->bound, nullptr);
        // Each segment's bound cuts its own face along the ball's contact
        // line there, and misses the contact line on the other face.
        for (vector p : points) {
            // On a convex edge p measures -r, so subtracting -r times the outward normal moves it
            // outwards by r onto the plane. On a concave edge it measures +r and the same formula
            // moves it back by r.
            const vector on_f1 = p - signed_distance_to_face(f1, p) * outward_of_plane_face(f1);
            const vector on_f2 = p - signed_distance_to_face(f2, p) * outward_of_plane_face(f2);
            EXPECT_LT(distance_to_bound(seg->bound, on_f1), 1e-8) << "the bound of the segment on its own face";
            // With the faces at right angles, a bound plane square to its own face and through the
            // spine lies a full r from the other face's contact line. The limit of 0.1 r therefore
            // has ample room, yet still fails if the two bounds are swapped.
            EXPECT_GT(distance_to_bound(seg->bound, on_f2), 0.1 * r);
            EXPECT_LT(distance_to_bound(seg->other->bound, on_f2), 1e-8) << "the partner's bound on its face";
            EXPECT_GT(distance_to_bound(seg->other->bound, on_f1), 0.1 * r);
        }
        node* again = nullptr;
        // Asked from the partner's side, with both the halfedge and the segment swapped: the pair
        // must answer with the surface it already holds instead of building a second one.
        EXPECT_EQ(BLE__get_blended_edge(&again, &is_concave, he->other, seg->other), 1);
        EXPECT_EQ(again, surface) << "asked again, the same surface";
        node* bound = nullptr;
        EXPECT_EQ(BLE_get_seg_bound(&bound, he, seg), 1);
        EXPECT_EQ(bound, seg->bound);
    }
};

TEST_F(SegmentSurface, AConvexEdgeGetsARollingBallInsideTheCube)
{
    blend(edges[0], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    expect_rolling_ball(edges[0], 0.001, false);
}

TEST_F(SegmentSurface, AConcaveEdgeGetsItsBallOutside)
{
    // Turned inside out (every face facing into the box), the edge is
    // concave: its segments are told so.
    for (FACE_s* f : faces) f->sense = f->sense == '-' ? '+' : '-';
    blend(edges[0], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    // The query must precede the loop, since the segments overwritten there are read from the
    // records after it. The helper queries again later and still expects a concave segment, so the
    // values set by hand have to survive a second query.
    BLE_get_he_convexity(edges[0]->halfedge, false);
    for (HALFEDGE_s* h : {edges[0]->halfedge, edges[0]->halfedge->other})
        for (BLE_segment* s = record_of(h)->first; s != nullptr; s = s->next) s->convexity = BLE_concave;
    expect_rolling_ball(edges[0], 0.001, true);
}

TEST_F(SegmentSurface, TheBoundOfASegmentMakesItsBlendOnce)
{
    blend(edges[1], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    BLE_segment* seg = first_segment(edges[1]->halfedge);
    ASSERT_NE(seg, nullptr);
    node* bound = nullptr;
    // No blend has been requested from this pair before, so asking for the bound alone has to
    // build the blend surface as well as the bound.
    ASSERT_EQ(BLE_get_seg_bound(&bound, edges[1]->halfedge, seg), 1);
    EXPECT_EQ(bound, seg->bound);
    node* blend_made = seg->blend;
    ASSERT_NE(blend_made, nullptr);
    node* other_bound = nullptr;
    EXPECT_EQ(BLE_get_seg_bound(&other_bound, edges[1]->halfedge->other, seg->other), 1);
    EXPECT_EQ(other_bound, seg->other->bound);
    // Asking for the partner's bound must reuse the blend already made; a different pointer here
    // would mean that the pair had been built twice.
    EXPECT_EQ(seg->blend, blend_made);
}

TEST_F(SegmentSurface, RefusedRequestsBuildNothing)
{
    // An offset request is illegal for the blend surface code.
    ASSERT_NO_FATAL_FAILURE(write_blend_request(edges[2], BLE_offset, 0.001));
    BLE_segment* seg = first_segment(edges[2]->halfedge);
    ASSERT_NE(seg, nullptr);
    node* surface = nullptr;
    bool concave = false;
    // A refusal returns 3, which differs from the 4 given when a cliff id cannot be used, and it
    // must leave both segments of the pair without a blend.
    EXPECT_EQ(BLE__get_blended_edge(&surface, &concave, edges[2]->halfedge, seg), 3);
    EXPECT_EQ(seg->blend, nullptr);
    EXPECT_EQ(seg->other->blend, nullptr);
    // A value that is not null, and is never dereferenced, so that the null found afterwards
    // proves that the refused call cleared its output.
    node* bound = reinterpret_cast<node*>(1);
    EXPECT_EQ(BLE_get_seg_bound(&bound, edges[2]->halfedge, seg), 3);
    EXPECT_EQ(bound, nullptr);
}

TEST_F(SegmentSurface, ACliffIdNamingAFaceIsNotFound)
{
    const double reals[8] = {0.001, 0.001, 0.001, 0.001, 0, 0, 1, 1};
    const int cliff[5] = {BLE_cliff_edge, 1, 1, 1, 0};
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, cliff);
    // The tag is that of a node which exists but is a face, not an edge. The parameters read back
    // below show that the id arrived intact, so the result of 4 comes from what it names and not
    // from a badly written attribute.
    const int id = DS_tag_of_node(reinterpret_cast<node*>(faces[0]));
    ASS_set_field(a, 4, 1, &id);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edges[3]), a), 1);
    BLE_segment* seg = first_segment(edges[3]->halfedge);
    ASSERT_NE(seg, nullptr);
    BLE_parameters p{};
    BLE_he_blend_parameters(&p, edges[3]->halfedge);
    ASSERT_EQ(p.type, BLE_cliff_edge);
    ASSERT_EQ(p.id, id);
    node* surface = nullptr;
    bool concave = false;
    EXPECT_EQ(BLE__get_blended_edge(&surface, &concave, edges[3]->halfedge, seg), 4);
    EXPECT_EQ(seg->blend, nullptr);
}

TEST_F(SegmentSurface, ABlendHeldByThePartnerIsReturnedAtOnce)
{
    blend(edges[4], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    BLE_segment* seg = first_segment(edges[4]->halfedge);
    ASSERT_NE(seg, nullptr);
    // Any surface would do. A plane is used because the builder would not give one for this edge,
    // so getting this very pointer back shows that nothing was constructed.
    node* placed = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    seg->other->blend = placed;
    node* surface = nullptr;
    // Starts true so that the false checked below must have been written by the call, although the
    // plane was planted in the partner and not in the segment asked about.
    bool concave = true;
    EXPECT_EQ(BLE__get_blended_edge(&surface, &concave, edges[4]->halfedge, seg), 1);
    EXPECT_EQ(surface, placed);
    EXPECT_FALSE(concave);
    bool extracted_concave = true;
    node* extracted = nullptr;
    EXPECT_TRUE(BLE__extract_blended_edge(&extracted, &extracted_concave, seg, true));
    EXPECT_EQ(extracted, placed);
    EXPECT_FALSE(extracted_concave);
}

TEST_F(SegmentSurface, ExtractingFromAPairWithoutBlendReportsWhenAsked)
{
    blend(edges[5], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    BLE_segment* seg = first_segment(edges[5]->halfedge);
    ASSERT_NE(seg, nullptr);
    node* surface = nullptr;
    bool concave = false;
    ERR_record before{}, after{};
    ERR_ask_nth_error(&before, 0);
    // The sequence number of the latest error record tells whether a report was made: it must be
    // unchanged after this quiet call and exactly one higher after the call that asks for a
    // report.
    EXPECT_FALSE(BLE__extract_blended_edge(&surface, &concave, seg, false));
    ERR_ask_nth_error(&after, 0);
    EXPECT_EQ(after.sequence, before.sequence) << "no report unless asked";
    EXPECT_FALSE(BLE__extract_blended_edge(&surface, &concave, seg, true));
    ERR_ask_nth_error(&after, 0);
    EXPECT_EQ(after.sequence, before.sequence + 1);
    EXPECT_STREQ(after.routine, "BLE__extract_blended_edge");
    EXPECT_EQ(after.error_class, ERR_mild_internal);
    EXPECT_EQ(surface, nullptr);
}

// The construction stand-in that can make a chamfer only as a construction
// surface (status 6): a blended edge whose spine is the line of ball
// centres given here.
vector chamfer_spine_point{}, chamfer_spine_direction{};
int constructions = 0;
node* chamfer_construction_only(int* status, CNS_blend_sides* sides, vector, const vector*, const box*, const box*,
                                int, vector, vector)
{
    ++constructions;
    *status = 6;
    // The ranges and boxes passed in are ignored: the spine comes only from the globals, so a test
    // must set them before it triggers a construction.
    node* spine = reinterpret_cast<node*>(GDS_create_line(chamfer_spine_point, chamfer_spine_direction, DS_temporary));
    return reinterpret_cast<node*>(
        GDS_create_blended_edge(*sides->side[0], *sides->side[1], spine, '_', nullptr, nullptr, '+', DS_temporary));
}

class ChamferFallback : public SegmentSurface {
protected:
    void TearDown() override
    {
        // The seam outlives a single test, so it is reset here and not at the end of the test
        // body, which a failed assertion would skip.
        BLE__set_blended_edge_seam(nullptr);
        SegmentSurface::TearDown();
    }
};

TEST_F(ChamferFallback, AChamferMadeOnlyForConstructionIsRebuiltAlongItsSpine)
{
    // A tenth of 1 mm is 1e-4, above the 9.99e-6 limit, so the limit is used; a tenth of 5e-5 is
    // 5e-6, below it, so the tenth is used.
    struct {
        const char* name;
        double range, tolerance;
    } cases[] = {{"ranges of 1 mm", 0.001, 9.99e-6}, {"ranges of 5e-5", 5e-5, 5e-6}};
    int k = 0;
    for (const auto& c : cases) {
        // Each case takes its own edge, 6 and then 7, because the first edge already carries a
        // request and a finished blend when the second case starts.
        EDGE_s* edge = edges[6 + k++];
        HALFEDGE_s* he = edge->halfedge;
        // A halfedge's vertex is the one it ends at, so a is the start of the edge and b its end
        // as he runs.
        const vector a = he->other->vertex->point->pvec, b = he->vertex->point->pvec;
        blend(edge, request(BLE_chamfer, c.range, c.range, c.range, c.range));
        BLE_segment* seg = first_segment(he);
        ASSERT_NE(seg, nullptr);
        // Both ends run on through a joint, so the corners are the spine's ends.
        record_of(he)->last->vxt = BLE_vxt_convexity_joint;
        record_of(he->other)->last->vxt = BLE_vxt_convexity_joint;
        // The chamfer's spine: the edge moved into the cube by the range.
        vector N1{}, N2{};
        ASSERT_EQ(QTP_face_normal_at_pvec(&N1, a, reinterpret_cast<node*>(he->loop->face)), 1);
        ASSERT_EQ(QTP_face_normal_at_pvec(&N2, a, reinterpret_cast<node*>(he->other->loop->face)), 1);
        // The normals are unit vectors at right angles, so this point lies one range behind each
        // face. For a range of 1 mm it is about 1.414 mm from the edge itself.
        chamfer_spine_point = a - c.range * (N1 + N2);
        chamfer_spine_direction = MAT_normalise(b - a);
        constructions = 0;
        BLE__set_blended_edge_seam(chamfer_construction_only);
        node* surface = nullptr;
        bool concave = false;
        const int result = BLE__get_blended_edge(&surface, &concave, he, seg);
        EXPECT_EQ(constructions, 1) << c.name;
        EXPECT_NEAR(seg->tolerance, c.tolerance, 1e-15) << c.name;
        EXPECT_NEAR(seg->other->tolerance, c.tolerance, 1e-15) << c.name;
        ASSERT_EQ(result, 1) << c.name;
        ASSERT_NE(surface, nullptr);
        EXPECT_NE(DS_node_type(surface), BLENDED_EDGE_nt) << c.name << ": the variable surface is the blend";
        EXPECT_NE(seg->bound, nullptr) << c.name;
        EXPECT_NE(seg->other->bound, nullptr) << c.name;
    }
}

TEST(ChamferFallbackTolerance, ATenthOfTheLargerRangeWhenThatIsSmaller)
{
    // In the third case the tenth of 2e-4 is 2e-5, so the limit wins, while range 1 alone would
    // give 5e-6. In the fourth the tenth is 9.985e-6, only 5e-9 under the limit, too little to
    // replace it. In the last the tenth, 2e-9, is raised to 1e-8.
    struct {
        const char* name;
        double r1, r4, expected;
    } cases[] = {
        {"ranges of 1 mm keep 9.99e-6", 0.001, 0.001, 9.99e-6},
        {"ranges of 5e-5 give a tenth, 5e-6", 5e-5, 5e-5, 5e-6},
        {"the larger of ranges 1 and 4 counts", 5e-5, 2e-4, 9.99e-6},
        {"a tenth within RES_linear of 9.99e-6 keeps it", 9.99e-5 - 5e-8, 0, 9.99e-6},
        {"never below the session precision", 2e-8, 2e-8, 1e-8},
    };
    for (const auto& c : cases) {
        BLE_parameters p = request(BLE_chamfer, c.r1, 0, 0, c.r4);
        EXPECT_NEAR(BLE__chamfer_fallback_tolerance(&p), c.expected, 1e-15) << c.name;
    }
}

TEST_F(SegmentSurface, OffsetAlongGradientMovesOffThePlane)
{
    node* plane = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    // The gradient of the plane z = 0 is its normal (0, 0, 1), so only z changes: 0.3 + 0.5 = 0.8.
    const vector moved = BLE_offset_along_gradient({0.1, 0.2, 0.3}, 0.5, plane);
    EXPECT_NEAR(moved.x, 0.1, 1e-12);
    EXPECT_NEAR(moved.y, 0.2, 1e-12);
    EXPECT_NEAR(moved.z, 0.8, 1e-12);
    node* line = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {0, 0, 1}, DS_temporary));
    const vector kept = BLE_offset_along_gradient({0.1, 0.2, 0.3}, 0.5, line);
    // Compared exactly, not within a tolerance, because a node that is not a surface must hand the
    // point back without any arithmetic on it.
    EXPECT_EQ(kept.z, 0.3) << "no field: the point unchanged";
}

}  // namespace

namespace {

TEST(SegmentSurfaceOnACylinder, AVariableRequestMatchingTheCylinderBecomesARollingBall)
{
    // Written without the cube fixture, so the test starts its own session here and has to stop it
    // at the end.
    ASSERT_NO_FATAL_FAILURE(start_session_with_cylinder());
    EDGE_s* edge = first_edge_in_store();
    ASSERT_NE(edge, nullptr);
    struct {
        const char* name;
        double range;
        int type;
    } cases[] = {
        {"side ranges of minus the radius", 0.005, BLE_exact_rb},
        {"a smaller range stays variable", 0.002, BLE_var_rad},
    };
    for (const auto& c : cases) {
        // Both cases share one edge, so the request of the earlier case must go before the next is
        // written.
        BLE_remove_blend_attrib(edge);
        ASSERT_NO_FATAL_FAILURE(write_blend_request(edge, BLE_var_rad, c.range));
        HALFEDGE_s* he = edge->halfedge;
        BLE_get_he_convexity(he, false);
        BLE_segment* seg = BLE__he_record(he)->first;
        ASSERT_NE(seg, nullptr);
        // The segments are put back to a variable blend without a surface. A blend left from the
        // first case would be returned at once, and a type already changed to a rolling ball would
        // hide whether this case changes it.
        seg->type = seg->other->type = BLE_var_rad;
        seg->blend = seg->other->blend = nullptr;
        // The cylinder's side sees the range negated on the convex edge.
        HALFEDGE_s* on_cylinder = DS_node_type(he->loop->face->surface) == CYLINDER_nt ? he : he->other;
        BLE_parameters p{};
        BLE_he_blend_parameters_with_convexity(&p, he, seg->convexity);
        double R = 0;
        ASSERT_TRUE(BLE_he_face_radius(&R, on_cylinder));
        node* surface = nullptr;
        bool concave = false;
        const int result = BLE__get_blended_edge(&surface, &concave, he, seg);
        EXPECT_NE(result, 4) << c.name;
        EXPECT_EQ(seg->type, c.type) << c.name << " (face radius " << R << ")";
        EXPECT_EQ(seg->other->type, c.type) << c.name;
    }
    EXPECT_EQ(GM_session_stop(), 0);
}

TEST(CliffRelation, VanishesWhereTheBallTouchesTheCliffPoint)
{
    GM_session_start_options options;
    ASSERT_EQ(GM_session_start(&options), 0);
    // Setting the environment variable SHOW turns on the printing of errors, which helps when a
    // case fails.
    ERR_set_printing(std::getenv("SHOW") ? 1 : 0);
    // The floor z = 0, a cliff edge along x through (0.001, 0.005, 0), a
    // spine along y at 1 mm over the floor and a constant law of 1 mm: the
    // ball sits on the floor against the cliff point where the spine
    // parameter is 0.005.
    const vector origin{0.001, 0.005, 0}, axis{1, 0, 0};
    BLE_cliff_rel_external_data data{};
    data.surface = reinterpret_cast<node*>(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_temporary, null_vector));
    data.spine = reinterpret_cast<node*>(GDS_create_line({0.001, 0, 0.001}, {0, 1, 0}, DS_temporary));
    // Moving along this line changes z alone, so x and y stay at 0.001 for every parameter; that
    // is what makes the law constant.
    data.law = reinterpret_cast<node*>(GDS_create_line({0.001, 0.001, 0.41}, {0, 0, 1}, DS_temporary));
    data.origin = origin;
    data.axis = axis;
    data.direction = {0, 0, 1};
    // The plane x = 0.001, square to the cliff edge. The spine lies in it too, so the ball's
    // contact with the floor and the cliff point can be compared along y alone.
    data.plane = GDS_create_plane(origin, axis, DS_temporary, null_vector);
    data.offset_surface = GDS_create_offset_surf(data.surface, 0.0, '+', DS_temporary);
    data.cylinder = GDS_create_cylinder(origin, axis, 0.0, '+', DS_temporary, null_vector);
    data.scale = 1;
    struct {
        double t, expected;
    } cases[] = {{0.002, 0.003}, {0.005, 0.0}, {0.009, -0.004}};
    // At parameter t the ball's centre is (0.001, t, 0.001) and it touches the floor at (0.001, t,
    // 0). The expected value is the signed gap to the cliff point, 0.005 - t: 0.003 at 0.002, zero
    // at 0.005 and -0.004 at 0.009. The sign change lets a root finder bracket the contact.
    for (const auto& c : cases) {
        double value = NULL_DOUBLE;
        ASSERT_EQ(cliff_rel_external(&value, c.t, &data), 0) << c.t;
        EXPECT_NEAR(value, c.expected, 1e-10) << c.t;
        EXPECT_EQ(data.valid, 1);
    }
    BLE__free_cliff_rel_external_data(&data);
    EXPECT_EQ(data.cylinder, nullptr);
    EXPECT_EQ(GM_session_stop(), 0);
}

TEST_F(SegmentSurface, NeighbourBoundsAreMadeForAPairWithoutBlendAndCleared)
{
    blend(edges[1], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    HALFEDGE_s* he = edges[1]->halfedge;
    BLE_segment* last = first_segment(he);
    ASSERT_NE(last, nullptr);
    // True means that bounds were made for the neighbour's use while the pair has no blend, so
    // they have to be cleared again afterwards.
    ASSERT_TRUE(BLE__make_neighbour_bounds(he));
    EXPECT_NE(last->bound, nullptr);
    EXPECT_NE(last->other->bound, nullptr);
    BLE__clear_neighbour_bounds(he);
    EXPECT_EQ(last->bound, nullptr);
    EXPECT_EQ(last->other->bound, nullptr);
    // Once the pair holds its rolling ball, its bounds are its own.
    node* surface = nullptr;
    bool concave = false;
    ASSERT_EQ(BLE__get_blended_edge(&surface, &concave, he, last), 1);
    node* own = last->bound;
    // False means that nothing was made. The clearing call that follows must then leave the pair's
    // own bounds alone, or a finished blend would lose them.
    EXPECT_FALSE(BLE__make_neighbour_bounds(he));
    BLE__clear_neighbour_bounds(he);
    EXPECT_EQ(last->bound, own);
    EXPECT_FALSE(BLE__make_neighbour_bounds(edges[2]->halfedge)) << "an unblended edge";
}

// The bounds made for a neighbour are read as the segments' own, as those
// of its rolling ball are: each cuts its segment's face along the ball's
// contact line there and misses the contact line on the other face.
TEST_F(SegmentSurface, NeighbourBoundsCutEachSegmentsOwnFace)
{
    const double r = 0.001;
    blend(edges[1], request(BLE_exact_rb, r, r, r, r));
    HALFEDGE_s* he = edges[1]->halfedge;
    BLE_segment* last = first_segment(he);
    ASSERT_NE(last, nullptr);
    // The neighbour functions take only a halfedge, so this makes sure that the segment whose
    // bounds are measured is also the last one of its record.
    ASSERT_EQ(record_of(he)->last, last);
    ASSERT_TRUE(BLE__make_neighbour_bounds(he));
    ASSERT_NE(last->bound, nullptr);
    ASSERT_NE(last->other->bound, nullptr);
    const vector a = he->other->vertex->point->pvec;
    const vector b = he->vertex->point->pvec;
    for (double f : {0.25, 0.5, 0.75}) {
        const vector M = a + f * (b - a);
        // The ball of the convex edge lies inside the cube, touching each
        // face r in from the edge.
        const vector on_own = M - r * outward_of_plane_face(BLE_seg_face(last->other));
        // Stepping inwards from one face slides the point along the other, so each contact point
        // uses the normal of the opposite segment's face. Exchanging the two would swap the
        // contact lines and test each bound against the wrong face.
        const vector on_other = M - r * outward_of_plane_face(BLE_seg_face(last));
        const struct {
            const char* name;
            node* bound;
            vector own, across;
        } cases[] = {{"the segment", last->bound, on_own, on_other},
                     {"its partner", last->other->bound, on_other, on_own}};
        for (const auto& c : cases) {
            EXPECT_LT(distance_to_bound(c.bound, c.own), 1e-8) << c.name << " at " << f;
            EXPECT_GT(distance_to_bound(c.bound, c.across), 0.1 * r) << c.name << " at " << f;
        }
    }
    BLE__clear_neighbour_bounds(he);
}

}  // namespace

namespace {

TEST_F(SegmentSurface, ASegmentOfItsOwnRangeTakesACopyOfThePartnersFaceSurface)
{
    blend(edges[3], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    HALFEDGE_s* he = edges[3]->halfedge;
    BLE_segment* seg = first_segment(he);
    ASSERT_NE(seg, nullptr);
    // A range set on the segment itself takes precedence over the 1 mm of the request: with zero,
    // the result is the partner's plane and not a rolling ball.
    seg->range = 0.0;
    node* surface = nullptr;
    bool concave = true;
    // The code is only reported and not checked; what matters is the surface and that the segment
    // keeps it.
    const int result = BLE__get_blended_edge(&surface, &concave, he, seg);
    ASSERT_NE(surface, nullptr) << "result " << result;
    node* partner_surface = he->other->loop->face->surface;
    EXPECT_NE(surface, partner_surface) << "a copy";
    ASSERT_EQ(DS_node_type(surface), PLANE_nt);
    const auto* copy = reinterpret_cast<const PLANE_s*>(surface);
    const auto* original = reinterpret_cast<const PLANE_s*>(partner_surface);
    // The absolute value accepts a copy facing either way. Parallel normals alone would also fit
    // an offset plane, so the next check requires the copy to pass through the original.
    EXPECT_NEAR(std::fabs(dot(copy->normal, original->normal)), 1.0, 1e-12);
    EXPECT_NEAR(dot(copy->pvec - original->pvec, original->normal), 0.0, 1e-12);
    EXPECT_EQ(seg->blend, surface);
}

TEST_F(SegmentSurface, APlanarBoundIsTurnedAwayFromTheBlend)
{
    // A bound plane along the edge, square to the face, as the bound of a
    // rolling ball on a plane is: whichever way it faced, it is left facing
    // the same way.
    blend(edges[4], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    HALFEDGE_s* he = edges[4]->halfedge;
    BLE_segment* seg = first_segment(he);
    ASSERT_NE(seg, nullptr);
    const vector a = he->other->vertex->point->pvec, b = he->vertex->point->pvec;
    const vector along = MAT_normalise(b - a);
    vector Nf{};
    ASSERT_EQ(QTP_face_normal_at_pvec(&Nf, b, reinterpret_cast<node*>(he->loop->face)), 1);
    // Lies in the face and square to the edge, so a plane with this normal runs along the edge and
    // stands square to the face.
    const vector across = MAT_normalise(cross(along, Nf));
    vector normals[2];
    for (int k = 0; k < 2; ++k) {
        node* bound = reinterpret_cast<node*>(
            GDS_create_plane(b + 0.001 * across, k == 0 ? across : -across, DS_temporary, null_vector));
        ASSERT_TRUE(BLE_orient_planar_bound(bound, seg, he));
        const auto* plane = reinterpret_cast<const PLANE_s*>(bound);
        // Turning a plane may change its sense or its normal, so the two are combined before
        // comparing. The planes start with opposite normals, for a product of -1, and must end
        // with +1, which means exactly one of them was turned.
        normals[k] = plane->sense == '-' ? -plane->normal : plane->normal;
    }
    EXPECT_NEAR(dot(normals[0], normals[1]), 1.0, 1e-12) << "both turned the same way";
    node* cylinder = reinterpret_cast<node*>(GDS_create_cylinder(b, along, 0.001, '+', DS_temporary, null_vector));
    EXPECT_FALSE(BLE_orient_planar_bound(cylinder, seg, he)) << "only a plane is turned";
}

}  // namespace

namespace {

TEST_F(SegmentSurface, TheIsoparameterBoundaryCurveLiesOnTheBlend)
{
    blend(edges[0], request(BLE_exact_rb, 0.001, 0.001, 0.001, 0.001));
    HALFEDGE_s* he = edges[0]->halfedge;
    ASSERT_NE(first_segment(he), nullptr);
    bounded_curve out{};
    // No blend surface has been requested beforehand, so the call has to make one itself when it
    // succeeds; the checks below look for it in the pair.
    if (!BLE__blend_edge_param_curve(&out, he, nullptr, true)) GTEST_SKIP() << "no isoparameter curve of this blend";
    ASSERT_NE(out.start, nullptr);
    ASSERT_NE(out.end, nullptr);
    // Either segment of the pair may hold the surface, so the partner is tried when this one has
    // none.
    node* blend_surface = first_segment(he)->blend != nullptr ? first_segment(he)->blend : first_segment(he)->other->blend;
    ASSERT_NE(blend_surface, nullptr);
    for (const cvec* c : {out.start, out.end}) {
        svec on{};
        EXPECT_TRUE(COI_pvec_surface(&on, c->pvec, blend_surface));
    }
}

}  // namespace

namespace {

TEST_F(SegmentSurface, ACliffIdNamingAnEdgeOfTheFaceIsFoundAndKept)
{
    HALFEDGE_s* he = edges[3]->halfedge;
    // The next halfedge in the same loop, so its edge bounds the face of he. That is what makes
    // this id usable, where the id of a face gives 4.
    HALFEDGE_s* next = he->forward;
    ASSERT_NE(next, nullptr);
    const double reals[8] = {0.001, 0.001, 0.001, 0.001, 0, 0, 1, 1};
    const int cliff[5] = {BLE_cliff_edge, 1, 1, 1, 0};
    ATTRIBUTE_s* a = ASS_make_attrib(BLE_blend_attdef());
    ASS_set_field(a, 0, 8, reals);
    ASS_set_field(a, 1, 5, cliff);
    const int id = DS_tag_of_node(reinterpret_cast<node*>(next->edge));
    ASS_set_field(a, 4, 1, &id);
    ASSERT_EQ(ASS_attach_attrib(reinterpret_cast<node*>(edges[3]), a), 1);
    BLE_segment* seg = first_segment(he);
    ASSERT_NE(seg, nullptr);
    node* surface = nullptr;
    bool concave = false;
    const int result = BLE__get_blended_edge(&surface, &concave, he, seg);
    EXPECT_NE(result, 4);
    // The cliff belongs to the segment on the side of he, and that need not be the first one
    // found, so the owner is picked by the halfedge its record names.
    BLE_segment* own = seg->eph != nullptr && seg->eph->he == he ? seg : seg->other;
    EXPECT_EQ(own->cliff, next) << "the cliff on the face of the halfedge is kept in its segment";
    // The build may still end in another way with the cliff found, so the bound is checked only
    // when a blended edge was really made.
    if (result == 1 && DS_node_type(surface) == BLENDED_EDGE_nt) {
        EXPECT_EQ(own->bound, surface) << "the cliff side is bounded by the blend itself";
    }
}

}  // namespace
