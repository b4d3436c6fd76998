// Segments of a wound's circuit on the fixture cube. The wound is built by
// hand: a parent (class 32) or child (class 64) wound on the cube's shell
// whose member is the top face and whose circuit (class 8) holds the
// halfedges across the top face's loop, or, for a hole bordered by one face,
// the bottom face's own halfedges. Covered: one segment for one face, one
// segment per face of distinct planes, faces on one surface joined, equal
// numbers for non-adjacent coincident segments, rubber neighbours refused,
// segment removal and merging, and orienting a curve between two points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcu.h"
#include "kernel/local_ops/lop.h"
#include "kernel/maths/gds.h"
#include "tests/kernel/local_ops/lop_fixture.h"

namespace {

// Cube faces: 0 z = 0 (bottom), 1 z = 1 (top), then the sides.
constexpr int bottom = 0;
constexpr int top = 1;

class HoleCircuits : public LopFixture {
protected:
    // A wound of `wound_class` on the cube's shell around `rubber`, with a
    // class-8 circuit of the given halfedges in order.
    FACE_SET_s* wound_of(FACE_s* rubber, const std::vector<HALFEDGE_s*>& circuit_fins, int wound_class)
    {
        SHELL_s* shell = face(0)->shell;
        FACE_SET_s* holder = LOP_create_fa_set(n(shell), nullptr, 1);
        HALFEDGE_SET_s* circuit = LOP_create_he_set(holder, nullptr, 8, nullptr);
        for (HALFEDGE_s* h : circuit_fins) LOP_add_to_he_set(circuit, nullptr, nullptr, 8, n(h));
        FACE_SET_s* wound = LOP_create_fa_set(n(shell), nullptr, wound_class);
        LOP_add_to_fa_set(wound, nullptr, nullptr, 0, n(rubber));
        LOP_hang_wound_circuit(wound, circuit);
        return wound;
    }

    // The halfedges across the face's loop, in loop order.
    static std::vector<HALFEDGE_s*> across(const FACE_s* f)
    {
        std::vector<HALFEDGE_s*> out;
        for (HALFEDGE_s* h : EUL__fins_of_loop(f->loop)) out.push_back(h->other);
        return out;
    }

    static std::vector<HALFEDGE_SET_s*> segments(const FACE_SET_s* wound)
    {
        std::vector<HALFEDGE_SET_s*> out;
        // The ring walk comes back to the first segment.
        for (HALFEDGE_SET_s* s = LOP_find_he_set_of_class(wound, LOP_set_segment);
             s != nullptr && std::find(out.begin(), out.end(), s) == out.end(); s = LOP_next_he_set_of_class(s))
            out.push_back(s);
        return out;
    }
    static int members(const HALFEDGE_SET_s* s)
    {
        int k = 0;
        const SET_ELEMENT_TAG_s* t = s->tag;
        do {
            ++k;
            t = t->forward;
        } while (t != s->tag && k < 100);
        return k;
    }
    static int number(const HALFEDGE_SET_s* s) { return s->tag->class_; }
    static node** surfaces(const FACE_SET_s* wound) { return reinterpret_cast<node**>(wound->surfaces); }

    static FACE_s* face_of(const HALFEDGE_s* h) { return h->loop->face; }

    // The code segmenting fails with when a side face beside the wound of
    // the class has no surface.
    int rubber_neighbour_code(int wound_class)
    {
        const std::vector<HALFEDGE_s*> fins = across(face(top));
        FACE_SET_s* wound = wound_of(face(top), fins, wound_class);
        EXPECT_EQ(MOD_unattach_geometry(n(face_of(fins[1])), false), 1);
        return unwound_code([&] { LOP__segment_circuit(wound, 0, false); });
    }

    // Gives face `to` the surface of face `from` (the same node).
    void share_surface(FACE_s* to, FACE_s* from)
    {
        ASSERT_EQ(MOD_unattach_geometry(n(to), false), 1);
        ASSERT_EQ(MOD_attach_geometry(n(to), from->surface, 0), 1);
    }
    // Gives face `to` a copy of the surface of face `from`.
    void copy_surface(FACE_s* to, FACE_s* from)
    {
        ASSERT_EQ(MOD_unattach_geometry(n(to), false), 1);
        ASSERT_EQ(MOD_attach_geometry(n(to), GDS_plagiarize(from->surface, DS_permanent), 0), 1);
    }
};

TEST_F(HoleCircuits, AHoleBorderedByOneFaceIsOneSegmentOfOneMember)
{
    FACE_SET_s* wound = wound_of(face(top), EUL__fins_of_loop(face(bottom)->loop), LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    const std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(members(s[0]), 1);
    EXPECT_EQ(wound->tag->class_, 1) << "segment count";
    ASSERT_NE(surfaces(wound), nullptr);
    node* entry = surfaces(wound)[0];
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(entry, face(bottom)->surface) << "the entry is a copy";
    EXPECT_EQ(DS_node_type(entry), PLANE_nt);
    const auto* mark = static_cast<const int*>(DS_find_ephemeral(entry, LOP_eph_coinc_mark));
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, DS_tag_of_node(face(bottom)->surface));
}

TEST_F(HoleCircuits, FacesOfDistinctPlanesGiveOneSegmentEachWithFirstAndLastHalfedge)
{
    FACE_SET_s* wound = wound_of(face(top), across(face(top)), LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    const std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(wound->tag->class_, 4);
    for (std::size_t k = 0; k < s.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(members(s[k]), 2);
        EXPECT_EQ(number(s[k]), static_cast<int>(k));
        EXPECT_EQ(s[k]->tag->node, s[k]->tag->forward->node) << "a run of one halfedge";
        ASSERT_NE(surfaces(wound)[k], nullptr);
    }
}

TEST_F(HoleCircuits, NeighboursOnOneSurfaceFormOneSegment)
{
    // Two adjacent sides on one surface node stand for a cylinder cut by a
    // seam.
    const std::vector<HALFEDGE_s*> fins = across(face(top));
    share_surface(face_of(fins[1]), face_of(fins[0]));
    FACE_SET_s* wound = wound_of(face(top), fins, LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    const std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 3u);
    bool joined = false;
    for (HALFEDGE_SET_s* seg : s)
        joined = joined || (seg->tag->node == n(fins[0]) && seg->tag->forward->node == n(fins[1]));
    EXPECT_TRUE(joined) << "the two halfedges on one surface open and close one segment";
}

TEST_F(HoleCircuits, NonAdjacentCoincidentSegmentsShareANumber)
{
    const std::vector<HALFEDGE_s*> fins = across(face(top));
    copy_surface(face_of(fins[2]), face_of(fins[0]));
    FACE_SET_s* wound = wound_of(face(top), fins, LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    const std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 4u);
    std::vector<int> numbers;
    for (HALFEDGE_SET_s* seg : s) {
        numbers.push_back(number(seg));
        EXPECT_EQ(seg->tag->class_, seg->tag->forward->class_) << "both members carry the number";
    }
    // The segments of fins[0] and fins[2] lie two apart in the ring.
    int shared = 0;
    for (std::size_t a = 0; a < numbers.size(); ++a)
        for (std::size_t b = a + 1; b < numbers.size(); ++b)
            if (numbers[a] == numbers[b]) ++shared;
    EXPECT_EQ(shared, 1);
}

TEST_F(HoleCircuits, ThreeCoincidentSegmentsKeepOneNumber)
{
    // A circuit of one halfedge from each cube face in turn; faces 0, 2 and
    // 4 stand on copies of one plane, so the segments alternate between that
    // plane and another surface.
    std::vector<HALFEDGE_s*> fins;
    for (int k = 0; k < 6; ++k) fins.push_back(face(k)->loop->halfedge);
    copy_surface(face(2), face(0));
    copy_surface(face(4), face(0));
    FACE_SET_s* wound = wound_of(face(top), fins, LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    const std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 6u);
    std::vector<int> numbers;
    for (HALFEDGE_SET_s* seg : s) numbers.push_back(number(seg));
    int first_on_plane = -1;
    for (int k = 0; k < 6; ++k) {
        const FACE_s* f = face_of(reinterpret_cast<HALFEDGE_s*>(s[k]->tag->node));
        const bool on_plane = f == face(0) || f == face(2) || f == face(4);
        SCOPED_TRACE(k);
        if (on_plane && first_on_plane < 0) first_on_plane = k;
        if (on_plane)
            EXPECT_EQ(numbers[k], first_on_plane) << "every segment on the plane keeps the first one's number";
        else
            EXPECT_EQ(numbers[k], k);
    }
}

TEST_F(HoleCircuits, ARubberNeighbourOfAParentWoundCannotGrow)
{
    EXPECT_EQ(rubber_neighbour_code(LOP_set_parent_wound), 50);
}

TEST_F(HoleCircuits, ARubberNeighbourOfAChildWoundCannotGrow)
{
    EXPECT_EQ(rubber_neighbour_code(LOP_set_child_wound), 52);
}

TEST_F(HoleCircuits, RemovingASegmentBetweenTwoNumbersMovesTheirEnds)
{
    const std::vector<HALFEDGE_s*> fins = across(face(top));
    FACE_SET_s* wound = wound_of(face(top), fins, LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 4u);
    HALFEDGE_SET_s* previous = s[1]->previous;
    HALFEDGE_SET_s* next = s[1]->next;
    HALFEDGE_s* start = fins[3];
    HALFEDGE_s* end = fins[0];
    LOP__remove_segment(s[1], start, end);
    EXPECT_EQ(segments(wound).size(), 3u);
    EXPECT_EQ(wound->tag->class_, 3);
    EXPECT_EQ(previous->tag->forward->node, n(start));
    EXPECT_EQ(next->tag->node, n(end));
}

TEST_F(HoleCircuits, RemovingASegmentBetweenOneNumberMergesItsNeighbours)
{
    const std::vector<HALFEDGE_s*> fins = across(face(top));
    copy_surface(face_of(fins[2]), face_of(fins[0]));
    FACE_SET_s* wound = wound_of(face(top), fins, LOP_set_parent_wound);
    LOP__segment_circuit(wound, 0, false);
    std::vector<HALFEDGE_SET_s*> s = segments(wound);
    ASSERT_EQ(s.size(), 4u);
    HALFEDGE_SET_s* between = nullptr;
    for (HALFEDGE_SET_s* seg : s)
        if (number(seg->previous) == number(seg->next)) between = seg;
    ASSERT_NE(between, nullptr);
    HALFEDGE_SET_s* previous = between->previous;
    const node* last_of_next = between->next->tag->forward->node;
    LOP__remove_segment(between, nullptr, nullptr);
    EXPECT_EQ(segments(wound).size(), 2u);
    EXPECT_EQ(wound->tag->class_, 2);
    EXPECT_EQ(previous->tag->forward->node, last_of_next) << "the merged segment ends where the next one did";
}

TEST_F(HoleCircuits, ACurveBetweenTwoPointsIsTurnedOnlyWhenTheyRunAgainstIt)
{
    // A periodic curve from the low end of its range to the high end keeps
    // its sense.
    auto* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_permanent, {1, 0, 0});
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, n(circle));
    cvec a{n(circle), {1, 0, 0}, space.range.low};
    cvec b{n(circle), {1, 0, 0}, space.range.high};
    LOP__orient_bcurve(&a, &b);
    EXPECT_EQ(circle->sense, '+');

    // An edge's line run from its '+' end back to its start is turned.
    EDGE_s* e = edge(0);
    auto* line = reinterpret_cast<LINE_s*>(e->curve);
    ASSERT_EQ(DS_node_type(e->curve), LINE_nt);
    const char before = line->sense;
    const vector p = line->pvec;
    const vector q{p.x + line->direction.x, p.y + line->direction.y, p.z + line->direction.z};
    cvec from{e->curve, q, 1.0};
    cvec to{e->curve, p, 0.0};
    LOP__orient_bcurve(&from, &to);
    EXPECT_NE(line->sense, before);
    cvec again_from{e->curve, p, 0.0};
    cvec again_to{e->curve, q, 1.0};
    const char turned = line->sense;
    LOP__orient_bcurve(&again_from, &again_to);
    EXPECT_NE(line->sense, turned) << "a '-' line run from 0 to 1 runs against it";
}

TEST_F(HoleCircuits, APieceOfACircleRunsTheShorterWayRoundItsSeam)
{
    struct row {
        const char* name;
        double from, to;  // offsets into the parameter range
        char sense;
        char expected;
    } rows[] = {
        {"'+' across the seam, the short way", -0.2, 0.2, '+', '+'},
        {"'+' the long way round", 0.2, -0.2, '+', '-'},
        {"'-' across the seam, the short way", 0.2, -0.2, '-', '-'},
        {"'-' the long way round", -0.2, 0.2, '-', '+'},
        {"'+' a short run inside the range", 1.0, 1.5, '+', '+'},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        auto* circle = GDS_create_circle({0, 0, 0}, {0, 0, 1}, 1.0, DS_permanent, {1, 0, 0});
        if (c.sense == '-') GDS_flip_sense(n(circle));
        QCU_p_space_class space{};
        QCU_classify_p_space(&space, n(circle));
        const double low = space.range.low, high = space.range.high;
        auto at = [&](double offset) {
            const double t = offset < 0 ? high + offset : low + offset;
            cvec v{n(circle), {std::cos(t), std::sin(t), 0}, NULL_DOUBLE};
            QCU_parameterise_cvec(&v, 0);
            return v;
        };
        cvec a = at(c.from), b = at(c.to);
        LOP__orient_bcurve(&a, &b);
        EXPECT_EQ(circle->sense, c.expected);
    }
}

TEST_F(HoleCircuits, AnExactEdgesTrimmedCurveGivesWayToItsBasis)
{
    EDGE_s* e = edge_between(0, 1);
    node* line = e->curve;
    trim_edge(e, corner(0), corner(1));
    ASSERT_EQ(DS_node_type(e->curve), TRIMMED_CURVE_nt);
    LOP__trim_edge_curve(e);
    EXPECT_EQ(e->curve, line);
}

TEST_F(HoleCircuits, AnEdgeAtATolerantVertexIsTrimmedToItsVertices)
{
    EDGE_s* e = edge_between(0, 1);
    node* line = e->curve;
    ASSERT_EQ(MOD_set_vertex_tol(vertex(0), 1e-5), 7);
    LOP__trim_edge_curve(e);
    ASSERT_NE(e->curve, nullptr);
    ASSERT_EQ(DS_node_type(e->curve), TRIMMED_CURVE_nt);
    auto* t = reinterpret_cast<TRIMMED_CURVE_s*>(e->curve);
    EXPECT_EQ(t->basis_curve, line);
    vector a{}, b{};
    QCU_trimmed_curve_start(&a, t);
    QCU_trimmed_curve_end(&b, t);
    const double d0 = std::min(distance(a, corner(0)), distance(b, corner(0)));
    const double d1 = std::min(distance(a, corner(1)), distance(b, corner(1)));
    EXPECT_LT(d0, 1e-6);
    EXPECT_LT(d1, 1e-6);
}

TEST_F(HoleCircuits, BothSidesAreSegmentedAlikeAndShareTheSurfaces)
{
    // The parent side's circuit runs round the top across its fins; the
    // child side's circuit holds the top's own fins, running the other way,
    // and belongs to a child wound.
    const std::vector<HALFEDGE_s*> fins = across(face(top));
    SHELL_s* shell = face(0)->shell;
    FACE_SET_s* holder = LOP_create_fa_set(n(shell), nullptr, 1);
    LOP_add_to_fa_set(holder, nullptr, nullptr, 4, n(face(top)));
    HALFEDGE_SET_s* parent_side = LOP_create_he_set(holder, nullptr, 8, nullptr);
    for (HALFEDGE_s* h : fins) LOP_add_to_he_set(parent_side, nullptr, nullptr, 8, n(h));
    HALFEDGE_SET_s* child_side = LOP_create_he_set(holder, nullptr, 512, nullptr);
    const std::size_t k = fins.size();
    for (std::size_t i = 0; i < k; ++i) LOP_add_to_he_set(child_side, nullptr, nullptr, 512, n(fins[(k - i) % k]->other));
    parent_side->co_he_set = child_side;
    FACE_SET_s* parent = LOP_create_fa_set(n(shell), nullptr, LOP_set_parent_wound);
    LOP_add_to_fa_set(parent, nullptr, nullptr, 0, n(face(top)));
    LOP_hang_wound_circuit(parent, parent_side);
    FACE_SET_s* child = LOP_create_fa_set(n(shell), nullptr, LOP_set_child_wound);
    LOP_add_to_fa_set(child, nullptr, nullptr, 0, n(face(0)));
    LOP_hang_wound_circuit(child, child_side);

    LOP__segment_circuit(parent, 0, true);
    const std::vector<HALFEDGE_SET_s*> mine = segments(parent);
    const std::vector<HALFEDGE_SET_s*> theirs = segments(child);
    ASSERT_EQ(mine.size(), 4u);
    ASSERT_EQ(theirs.size(), 4u);
    EXPECT_EQ(parent->tag->class_, 4);
    EXPECT_EQ(child->tag->class_, 4);
    EXPECT_EQ(child->surfaces, parent->surfaces);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(mine[i]->co_he_set, nullptr);
        EXPECT_EQ(mine[i]->co_he_set->fa_set, child);
        auto* h = reinterpret_cast<HALFEDGE_s*>(mine[i]->tag->node);
        EXPECT_EQ(mine[i]->co_he_set->tag->node, n(h->other)) << "the matching segment starts across the same edge";
    }
}

// The outward normal of a plane face: the plane's normal, turned by the
// plane's own sense and by the face's.
vector hole_circuits_outward_normal(const FACE_s* f)
{
    const auto* plane = reinterpret_cast<const PLANE_s*>(f->surface);
    const bool turned = (plane->sense == EUL_minus) != (f->sense == EUL_minus);
    return turned ? -1.0 * plane->normal : plane->normal;
}

// Segment surfaces face out of the solid their faces bound, whichever side
// of the edges is walked: the parent wound's own circuit round the top
// (side 0), or the circuit linked to the child wound on the top's own fins
// (side 1). One side face carries a reversed plane with sense "-", so that
// both a plain and a reversed copy are made.
TEST_F(HoleCircuits, SegmentSurfacesFaceOutOfTheSolidOnEitherSide)
{
    const std::vector<HALFEDGE_s*> fins = across(face(top));
    FACE_s* turned = face_of(fins[1]);
    const vector outward_before = hole_circuits_outward_normal(turned);
    node* plane = turned->surface;
    ASSERT_EQ(MOD_unattach_geometry(n(turned), false), 1);
    ASSERT_EQ(MOD_attach_geometry(n(turned), GDS_reverse(plane, true, DS_permanent), 0), 1);
    MOD_set_face_sense(turned, EUL_minus);
    ASSERT_GT(dot(hole_circuits_outward_normal(turned), outward_before), 0.99);

    SHELL_s* shell = face(0)->shell;
    FACE_SET_s* holder = LOP_create_fa_set(n(shell), nullptr, 1);
    LOP_add_to_fa_set(holder, nullptr, nullptr, 4, n(face(top)));
    HALFEDGE_SET_s* parent_side = LOP_create_he_set(holder, nullptr, 8, nullptr);
    for (HALFEDGE_s* h : fins) LOP_add_to_he_set(parent_side, nullptr, nullptr, 8, n(h));
    HALFEDGE_SET_s* child_side = LOP_create_he_set(holder, nullptr, 512, nullptr);
    const std::size_t k = fins.size();
    for (std::size_t i = 0; i < k; ++i) LOP_add_to_he_set(child_side, nullptr, nullptr, 512, n(fins[(k - i) % k]->other));
    parent_side->co_he_set = child_side;
    child_side->co_he_set = parent_side;

    struct side_case {
        const char* name;
        int wound_class;
        HALFEDGE_SET_s* circuit;
        int side;
    } const cases[] = {
        {"the parent's own circuit", LOP_set_parent_wound, parent_side, 0},
        {"the circuit linked to the child's", LOP_set_child_wound, child_side, 1},
    };
    for (const side_case& c : cases) {
        SCOPED_TRACE(c.name);
        FACE_SET_s* wound = LOP_create_fa_set(n(shell), nullptr, c.wound_class);
        LOP_add_to_fa_set(wound, nullptr, nullptr, 0, n(face(top)));
        LOP_hang_wound_circuit(wound, c.circuit);
        LOP__segment_circuit(wound, c.side, false);
        ASSERT_EQ(wound->tag->class_, 4);
        node** made = surfaces(wound);
        ASSERT_NE(made, nullptr);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(DS_node_type(made[i]), PLANE_nt);
            const auto* copy = reinterpret_cast<const PLANE_s*>(made[i]);
            const vector copy_normal = copy->sense == EUL_minus ? -1.0 * copy->normal : copy->normal;
            int on_plane = 0;
            for (HALFEDGE_s* h : fins) {
                const FACE_s* f = face_of(h);
                const vector outward = hole_circuits_outward_normal(f);
                const vector at = reinterpret_cast<const PLANE_s*>(f->surface)->pvec;
                if (std::abs(std::abs(dot(copy_normal, outward)) - 1) > 1e-9 ||
                    std::abs(dot(copy->pvec - at, outward)) > 1e-9)
                    continue;
                ++on_plane;
                EXPECT_GT(dot(copy_normal, outward), 0) << "segment surface " << i << " faces into the solid";
            }
            EXPECT_EQ(on_plane, 1) << "segment surface " << i;
        }
    }
}

}  // namespace
