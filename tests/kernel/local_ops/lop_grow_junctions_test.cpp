// Junction curves of growing on the fixture's chamfered cube: the chamfer
// face is taken out and its wound segmented (four plane segments: the face
// y = 0.01, the end x = 0.01, the top z = 0.01 and the end x = 0). Covered:
// the branch at each junction runs out of the junction into the hole;
// consecutive segments on one surface index give code 0 (also accepting
// whole curves); coincident segment surfaces give 4; the two junction
// curves of the end face meet at the sharp corner; parallel straight
// junction curves give 0, not 7; junctions whose branches are not one curve
// disagree; a meeting at the junction itself keeps one branch; overlapping
// branches are both kept between the junctions; a circle crossing the other
// branch before the near junction is refused; one line missing its
// junction is taken whole only when whole curves are accepted; the
// resolution is put back after every search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/geometry/box.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

class GrowJunctions : public LopFixture {
protected:
    void SetUp() override
    {
        LopFixture::SetUp();
        s_ = chamfered_cube();
        const double a = side, c = 0.002;
        for (FACE_s* f : faces_of(s_.body)) {
            const auto* p = reinterpret_cast<const PLANE_s*>(f->surface);
            if (std::abs(p->normal.y - p->normal.z) < 1e-9 && p->normal.y > 0.5) chamfer_ = f;
        }
        ASSERT_NE(chamfer_, nullptr);
        frame_ = DS_temp_mark();
        LIST_s* faces = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(faces, chamfer_);
        LIST_s* bodies = LIS_create(LIS_pointer_type, LIS_temporary);
        LIS_append_pointer(bodies, s_.body);
        bool all = false;
        ASSERT_EQ(unwound_code([&] { LOP__extract_faces(&all, bodies, nullptr, faces, 1); }), -1);
        for (REGION_s* r = s_.body->region; r != nullptr && wound_ == nullptr; r = r->next)
            for (SHELL_s* sh = r->shell; sh != nullptr && wound_ == nullptr; sh = sh->next)
                wound_ = LOP_find_fa_set_of_class(n(sh), LOP_set_parent_wound);
        ASSERT_NE(wound_, nullptr);
        ASSERT_EQ(unwound_code([&] { LOP__segment_circuit(wound_, 0, false); }), -1);
        ASSERT_EQ(segments().size(), 4u);
        box_ = RES_size_box();
        BOX_topol_item(&box_, n(s_.body), 0);
        LOP__enlarge_grow_box(&box_, 1.5);
        corner_ = {a, a, a};
        (void)c;
    }

    void TearDown() override
    {
        DS_temp_clear(frame_);
        LopFixture::TearDown();
    }

    std::vector<HALFEDGE_SET_s*> segments() const
    {
        std::vector<HALFEDGE_SET_s*> out;
        HALFEDGE_SET_s* first = LOP_find_he_set_of_class(wound_, LOP_set_segment);
        for (HALFEDGE_SET_s* s = first; s != nullptr && out.size() < 10;) {
            out.push_back(s);
            s = s->next;
            if (s == first) break;
        }
        return out;
    }

    // The segment whose plane has the normal along the axis (0 x, 1 y, 2 z)
    // at the given offset.
    HALFEDGE_SET_s* segment_on(int axis, double offset) const
    {
        for (HALFEDGE_SET_s* s : segments()) {
            const auto* p = reinterpret_cast<const PLANE_s*>(LOP_segment_surface(s));
            const double comps[3] = {p->normal.x, p->normal.y, p->normal.z};
            const double at[3] = {p->pvec.x, p->pvec.y, p->pvec.z};
            if (std::abs(std::abs(comps[axis]) - 1) < 1e-9 && std::abs(at[axis] - offset) < 1e-9) return s;
        }
        return nullptr;
    }

    static double dist(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }
    static vector junction_point(const HALFEDGE_SET_s* s)
    {
        SET_ELEMENT_TAG_s* last = s->tag->forward != nullptr ? s->tag->forward : s->tag;
        return reinterpret_cast<POINT_s*>(reinterpret_cast<HALFEDGE_s*>(last->node)->vertex->point)->pvec;
    }

    solid s_;
    FACE_s* chamfer_ = nullptr;
    node* frame_ = nullptr;
    FACE_SET_s* wound_ = nullptr;
    box box_{};
    vector corner_{};
};

TEST_F(GrowJunctions, EachBranchLeavesItsJunctionIntoTheHole)
{
    const vector out_of_chamfer = {0, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0)};
    for (HALFEDGE_SET_s* s : segments()) {
        const vector P = junction_point(s);
        SCOPED_TRACE(testing::Message() << "junction at " << P.x << ", " << P.y << ", " << P.z);
        LOP_junction_record rec{};
        const double before = RES_linear();
        grow_curve_out_from_segments(&rec, s, s->next, box_, false);
        EXPECT_EQ(RES_linear(), before);
        ASSERT_EQ(rec.code, 5);
        ASSERT_TRUE(rec.has_curve);
        EXPECT_LT(dist(rec.start.pvec, P), 1e-9);
        const vector d = rec.end.pvec - rec.start.pvec;
        EXPECT_GT(dot(d, out_of_chamfer), 1e-4) << "into the hole";
        EXPECT_EQ(DS_node_type(rec.start.curve), LINE_nt);
    }
}

TEST_F(GrowJunctions, SegmentsOnOneSurfaceIndexGiveNothing)
{
    HALFEDGE_SET_s* s = segments()[0];
    const int own = s->next->tag->class_;
    for (SET_ELEMENT_TAG_s* t : {s->next->tag, s->next->tag->forward})
        if (t != nullptr) t->class_ = s->tag->class_;
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        LOP_junction_record rec{};
        grow_curve_out_from_segments(&rec, s, s->next, box_, accept);
        EXPECT_EQ(rec.code, 0);
        EXPECT_FALSE(rec.has_curve);
    }
    for (SET_ELEMENT_TAG_s* t : {s->next->tag, s->next->tag->forward})
        if (t != nullptr) t->class_ = own;
}

TEST_F(GrowJunctions, CoincidentSegmentSurfacesGiveFour)
{
    HALFEDGE_SET_s* s = segments()[0];
    node** surfaces = reinterpret_cast<node**>(wound_->surfaces);
    node* own = surfaces[s->next->tag->class_];
    surfaces[s->next->tag->class_] = surfaces[s->tag->class_];
    LOP_junction_record rec{};
    grow_curve_out_from_segments(&rec, s, s->next, box_, false);
    surfaces[s->next->tag->class_] = own;
    EXPECT_EQ(rec.code, 4);
}

TEST_F(GrowJunctions, TheCurvesOfAnEndFaceMeetAtTheSharpCorner)
{
    HALFEDGE_SET_s* end = segment_on(0, side);
    ASSERT_NE(end, nullptr);
    bool at_junction = true;
    LOP_junction_record at_end{}, at_start{};
    find_meeting_of_junction_curves(&at_junction, &at_end, &at_start, end, box_, false);
    EXPECT_FALSE(at_junction);
    EXPECT_EQ(at_end.code, 5);
    EXPECT_EQ(at_start.code, 5);
    ASSERT_TRUE(at_start.has_curve);
    ASSERT_TRUE(at_end.has_curve);
    EXPECT_LT(dist(at_start.end.pvec, corner_), 1e-7) << "the meeting point";
    EXPECT_LT(dist(at_end.end.pvec, corner_), 1e-7);
    EXPECT_LT(dist(at_start.start.pvec, junction_point(end->previous)), 1e-9);
    EXPECT_LT(dist(at_end.start.pvec, junction_point(end)), 1e-9);
}

TEST_F(GrowJunctions, ParallelStraightJunctionCurvesGiveNothingNotSeven)
{
    // Between the two ends the junction curves of the face y = 0.01 and of
    // the top run side by side.
    for (HALFEDGE_SET_s* s : {segment_on(1, side), segment_on(2, side)}) {
        ASSERT_NE(s, nullptr);
        bool at_junction = true;
        LOP_junction_record at_end{}, at_start{};
        find_meeting_of_junction_curves(&at_junction, &at_end, &at_start, s, box_, false);
        EXPECT_EQ(at_end.code, 0);
        EXPECT_EQ(at_start.code, 0);
    }
}

TEST_F(GrowJunctions, JunctionsWhoseBranchesAreNotOneCurveDisagree)
{
    // From the face y = 0.01 alone: the branches at its two ends are two
    // parallel lines, not one curve.
    HALFEDGE_SET_s* s = segment_on(1, side);
    ASSERT_NE(s, nullptr);
    LOP_junction_record rec{};
    find_edge_curve_between_junctions(&rec, s, s, box_, false);
    EXPECT_EQ(rec.code, 1);
}

TEST_F(GrowJunctions, AMeetingAtTheJunctionItselfKeepsOneBranch)
{
    // Put the plane y = 0.008 in place of the end x = 0: the top meets it
    // along the chamfer's top edge, which runs through the junction of the
    // top with the end x = 0.01.
    HALFEDGE_SET_s* top = segment_on(2, side);
    HALFEDGE_SET_s* far_end = segment_on(0, 0);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(far_end, nullptr);
    node** surfaces = reinterpret_cast<node**>(wound_->surfaces);
    node* own = surfaces[far_end->tag->class_];
    auto* plane = reinterpret_cast<PLANE_s*>(DS_copy_node(own, 2));
    plane->normal = {0, -1, 0};
    plane->pvec = {0, side - 0.002, side};
    surfaces[far_end->tag->class_] = n(plane);
    bool at_junction = false;
    LOP_junction_record at_end{}, at_start{};
    find_meeting_of_junction_curves(&at_junction, &at_end, &at_start, top, box_, true);
    surfaces[far_end->tag->class_] = own;
    EXPECT_TRUE(at_junction);
    EXPECT_NE(at_start.has_curve, at_end.has_curve) << "one branch remains";
    const LOP_junction_record& kept = at_start.has_curve ? at_start : at_end;
    const vector J1 = junction_point(top->previous), J2 = junction_point(top);
    const bool forward = dist(kept.start.pvec, J1) < 1e-9 && dist(kept.end.pvec, J2) < 1e-9;
    const bool backward = dist(kept.start.pvec, J2) < 1e-9 && dist(kept.end.pvec, J1) < 1e-9;
    EXPECT_TRUE(forward || backward) << "it runs from junction to junction";
}


// Each candidate is compared with the boundary curve in turn; when the last
// one's comparison finds it off that curve altogether, the curves are
// ordered round the junction even after an earlier candidate ran along it.
TEST_F(GrowJunctions, TheLastCandidateOffTheBoundaryCurveSendsTheSearchToOrdering)
{
    HALFEDGE_SET_s* s = segments()[0];
    SET_ELEMENT_TAG_s* last_tag = s->tag->forward != nullptr ? s->tag->forward : s->tag;
    auto* h = reinterpret_cast<HALFEDGE_s*>(last_tag->node);
    ASSERT_NE(h->edge, nullptr);
    ASSERT_NE(h->edge->curve, nullptr);
    auto end_point = [](const HALFEDGE_s* x) { return reinterpret_cast<POINT_s*>(x->vertex->point)->pvec; };
    auto piece_of = [&](const HALFEDGE_s* x, bool away) {
        node* curve = LOP_basis_curve(x->edge->curve);
        return LOP_candidate_curve{{curve, end_point(x->other), NULL_DOUBLE}, {curve, end_point(x), NULL_DOUBLE}, away,
                                   0.5 * RES_linear()};
    };
    HALFEDGE_s* beside = h->backward;
    ASSERT_NE(beside->edge, nullptr);
    const LOP_candidate_curve along_1 = piece_of(h, true), along_0 = piece_of(h, false), off = piece_of(beside, true);
    struct order_case {
        const char* name;
        std::vector<LOP_candidate_curve> cands;
        bool order;
    };
    for (const order_case& c : {order_case{"along, then off last", {along_1, along_0, off}, true},
                                order_case{"off, then along last", {off, along_1, along_0}, false},
                                order_case{"off only", {off}, true}}) {
        SCOPED_TRACE(c.name);
        bool order = !c.order;
        const double before = RES_linear();
        const int k = boundary_curve_neighbour(&order, c.cands.data(), static_cast<int>(c.cands.size()), h, true);
        EXPECT_EQ(RES_linear(), before);
        EXPECT_EQ(order, c.order);
        if (!c.order) {
            EXPECT_GE(k, 1) << "one of the two along the edge";
        }
    }
}

}  // namespace

namespace {

// The plane y = at facing -y (at side - 0.002: through the line where the
// chamfer met the top) in place of the surfaces of the given segments, put
// back when it goes.
class ChamferLinePlanes {
public:
    ChamferLinePlanes(FACE_SET_s* wound, double at, std::initializer_list<HALFEDGE_SET_s*> segments)
        : surfaces_(reinterpret_cast<node**>(wound->surfaces))
    {
        for (HALFEDGE_SET_s* s : segments) {
            node* own = surfaces_[s->tag->class_];
            auto* plane = reinterpret_cast<PLANE_s*>(DS_copy_node(own, 2));
            plane->normal = {0, -1, 0};
            plane->pvec = {0, at, plane->pvec.z};
            kept_.push_back({s->tag->class_, own});
            surfaces_[s->tag->class_] = n(plane);
        }
    }
    ~ChamferLinePlanes()
    {
        for (const auto& [index, own] : kept_) surfaces_[index] = own;
    }

private:
    static node* n(PLANE_s* p) { return reinterpret_cast<node*>(p); }
    node** surfaces_;
    std::vector<std::pair<int, node*>> kept_;
};

}  // namespace

namespace {

// Both end faces replaced by the plane through the top's edge along the
// hole: the branches at the top's two junctions lie on one line and overlap.
// Each is cut to run between the two junctions and both are kept.
TEST_F(GrowJunctions, OverlappingBranchesAreBothCutBetweenTheJunctions)
{
    HALFEDGE_SET_s* top = segment_on(2, side);
    ASSERT_NE(top, nullptr);
    HALFEDGE_SET_s* near_end = top->previous;
    HALFEDGE_SET_s* far_end = top->next;
    bool at_junction = false;
    LOP_junction_record at_end{}, at_start{};
    {
        const ChamferLinePlanes planes(wound_, side - 0.002, {near_end, far_end});
        find_meeting_of_junction_curves(&at_junction, &at_end, &at_start, top, box_, true);
    }
    EXPECT_TRUE(at_junction);
    const vector J1 = junction_point(near_end), J2 = junction_point(top);
    ASSERT_TRUE(at_end.has_curve);
    EXPECT_LT(dist(at_end.start.pvec, J2), 1e-9);
    EXPECT_LT(dist(at_end.end.pvec, J1), 1e-9);
    ASSERT_TRUE(at_start.has_curve) << "the start junction's branch is kept too";
    EXPECT_LT(dist(at_start.start.pvec, J1), 1e-9);
    EXPECT_LT(dist(at_start.end.pvec, J2), 1e-9);
    EXPECT_EQ(at_start.code, at_end.code);
}

}  // namespace

namespace {

// A sphere in place of the far end face, through both junctions of the top
// and centred just inside the hole: its circle on the top leaves the far
// junction into the hole, crosses the near end's junction line (x = side)
// above the near junction and comes back down to it from outside the body.
// The near junction is a meeting only for the branch that starts there;
// along the circle the first meeting is the crossing, where the circle runs
// against its course at the far junction, so the meeting is refused rather
// than taken at the near junction by an arc that crosses the other branch.
TEST_F(GrowJunctions, ACircleCrossingTheOtherBranchBeforeTheNearJunctionIsRefused)
{
    HALFEDGE_SET_s* top = segment_on(2, side);
    ASSERT_NE(top, nullptr);
    HALFEDGE_SET_s* far_end = top->next;
    const vector J1 = junction_point(top->previous), J2 = junction_point(top);
    const vector centre = {0.5 * (J1.x + J2.x), J1.y + 0.001, side};
    node** surfaces = reinterpret_cast<node**>(wound_->surfaces);
    node* own = surfaces[far_end->tag->class_];
    SPHERE_s* sphere = GDS_create_sphere(centre, dist(centre, J1), '+', DS_permanent, {0, 0, 1}, {1, 0, 0});
    surfaces[far_end->tag->class_] = n(sphere);
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "whole curves accepted" : "branches only");
        bool at_junction = true;
        LOP_junction_record at_end{}, at_start{};
        find_meeting_of_junction_curves(&at_junction, &at_end, &at_start, top, box_, accept);
        EXPECT_FALSE(at_junction);
        EXPECT_EQ(at_end.code, 8);
        EXPECT_EQ(at_start.code, 8);
    }
    surfaces[far_end->tag->class_] = own;
}

}  // namespace

namespace {

// The plane of the segment after `s` moved off the junction along its
// normal: the two surfaces still meet in one line, which misses the junction
// by `by`. Put back when it goes.
class JunctionMissedByItsLine {
public:
    JunctionMissedByItsLine(FACE_SET_s* wound, HALFEDGE_SET_s* s, double by)
        : surfaces_(reinterpret_cast<node**>(wound->surfaces)), index_(s->next->tag->class_), own_(surfaces_[index_])
    {
        auto* plane = reinterpret_cast<PLANE_s*>(DS_copy_node(own_, 2));
        plane->pvec = plane->pvec + by * plane->normal;
        surfaces_[index_] = reinterpret_cast<node*>(plane);
    }
    ~JunctionMissedByItsLine() { surfaces_[index_] = own_; }

private:
    node** surfaces_;
    int index_;
    node* own_;
};

// One intersection line that misses the junction gives no branch: nothing
// found, or with whole curves accepted the line itself (code 6).
TEST_F(GrowJunctions, ALineMissingTheJunctionIsTakenWholeWhenWholeCurvesAreAccepted)
{
    HALFEDGE_SET_s* s = segments()[0];
    const JunctionMissedByItsLine moved(wound_, s, 1e-4);
    struct whole_case {
        bool accept;
        int code;
    };
    for (const whole_case& c : {whole_case{false, 0}, whole_case{true, 6}}) {
        SCOPED_TRACE(c.accept ? "whole curves accepted" : "branches only");
        LOP_junction_record rec{};
        grow_curve_out_from_segments(&rec, s, s->next, box_, c.accept);
        EXPECT_EQ(rec.code, c.code);
        EXPECT_EQ(rec.has_curve, c.accept);
        if (c.accept) {
            EXPECT_EQ(DS_node_type(rec.start.curve), LINE_nt);
            EXPECT_GT(dist(rec.start.pvec, rec.end.pvec), 1e-3) << "the piece across the grow box";
        }
    }
}

}  // namespace

namespace {

// The side edge at the end face's near junction has lost its curve, so no
// branch is chosen there and, with whole curves accepted, the whole line
// stands for it (code 6); the far junction's branch is then taken whole too.
// Cut where they meet, each runs from its own junction to the corner.
TEST_F(GrowJunctions, WholeCurvesCutAtTheirMeetingRunFromTheirJunctions)
{
    HALFEDGE_SET_s* end = segment_on(0, side);
    ASSERT_NE(end, nullptr);
    SET_ELEMENT_TAG_s* last_tag = end->previous->tag->forward != nullptr ? end->previous->tag->forward : end->previous->tag;
    auto* side_at_near = reinterpret_cast<HALFEDGE_s*>(last_tag->node);
    ASSERT_EQ(MOD_unattach_geometry(n(side_at_near->edge), false), 1);
    bool at_junction = true;
    LOP_junction_record at_end{}, at_start{};
    find_meeting_of_junction_curves(&at_junction, &at_end, &at_start, end, box_, true);
    EXPECT_FALSE(at_junction);
    ASSERT_EQ(at_start.code, 6);
    ASSERT_TRUE(at_start.has_curve);
    ASSERT_TRUE(at_end.has_curve);
    EXPECT_LT(dist(at_start.start.pvec, junction_point(end->previous)), 1e-9) << "from the near junction";
    EXPECT_LT(dist(at_start.end.pvec, corner_), 1e-7);
    EXPECT_LT(dist(at_end.start.pvec, junction_point(end)), 1e-9) << "from the far junction";
    EXPECT_LT(dist(at_end.end.pvec, corner_), 1e-7);
}

}  // namespace

namespace {

// A piece lying on the surface of a segment between the two excluded ones
// clashes when it passes one of that segment's vertices: either end of the
// segment (the end x = 0 has one halfedge, so its start is the junction
// before it and its end the junction after it), and a piece on that
// surface clear of both does not clash.
TEST_F(GrowJunctions, APieceOnAnotherSegmentsSurfaceClashesThroughEitherOfItsVertices)
{
    HALFEDGE_SET_s* far_end = segment_on(0, 0);
    ASSERT_NE(far_end, nullptr);
    // From the segment after far_end round to the one before it: only far_end.
    HALFEDGE_SET_s* before = far_end->next;
    HALFEDGE_SET_s* after = far_end->previous;
    const vector start_vx = junction_point(far_end->previous), end_vx = junction_point(far_end);
    struct clash_case {
        const char* name;
        vector through;
        bool clash;
    };
    const vector clear = {0, 0.5 * side, 0.5 * side};
    for (const clash_case& c : {clash_case{"through the segment's start", start_vx, true},
                                clash_case{"through the segment's end", end_vx, true},
                                clash_case{"clear of both", clear, false}}) {
        SCOPED_TRACE(c.name);
        // A line on the plane x = 0 across the vertex, along y - z.
        const vector along = {0, 1 / std::sqrt(2.0), -1 / std::sqrt(2.0)};
        const vector across = {0, 1 / std::sqrt(2.0), 1 / std::sqrt(2.0)};
        const vector d = c.clash ? across : along;
        LINE_s* line = GDS_create_line(c.through, d, DS_permanent);
        cvec s{n(line), c.through - 0.003 * d, NULL_DOUBLE}, e{n(line), c.through + 0.002 * d, NULL_DOUBLE};
        EXPECT_EQ(junction_curve_clashes(before, after, &s, &e, box_), c.clash);
    }
}

}  // namespace
