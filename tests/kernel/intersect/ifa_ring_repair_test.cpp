// Ordering repairs of face/curve intersection: a spur decides the side of
// a curve at its tip, and a ring whose ends at two vertices of an edge do
// not pair up is repaired into a coincident stretch along that edge when
// the curve runs along it within the widened repair tolerance.
#include "kernel/intersect/ifa.h"
#include "tests/kernel/geometry/face_loop_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Each test builds a face and an IFA_problem_t by hand, links hand-made ends into the problem's
// ring, then calls one IFA__ routine directly instead of running a whole intersection. Types and
// interval types are therefore set by the test, and a wrong one changes the case being tested.
class IfaRingRepair : public FaceLoops {
protected:
    static IFA_problem_t problem_of(FACE_s* f, const cvec* s, const cvec* e)
    {
        // The problem is given pointers to the caller's cvecs, so s and e must be locals that
        // outlive it, as they are in each test here.
        return {s, e, f, nullptr, 0, 1, 0, 0, 0.5 * RES_linear(), NULL_DOUBLE, NULL_DOUBLE};
    }
};

TEST_F(IfaRingRepair, spur_tip_decides_both_sides_through_the_spur)
{
    FACE_s* f = face(plane());
    polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    LOOP_s* wire = wire_loop(f, {0.2, 0.5, 0}, {0.8, 0.5, 0});
    // A halfedge's vertex is the one it runs to. The wire spans x = 0.2 to 0.8, so the halfedge
    // ending beyond 0.5 runs to the tip, and its forward comes back along the same spur.
    HALFEDGE_s* to_tip = wire->halfedge->vertex->point->pvec.x > 0.5 ? wire->halfedge : wire->halfedge->forward;
    VERTEX_s* tip = to_tip->vertex;
    node* line = as_node(GDS_create_line({0.8, 0, 0}, {0, 1, 0}, DS_temporary));
    // The curve crosses the spur at right angles through its tip. With a unit direction from y =
    // 0, the parameter equals y, so the tip is at 0.5.
    cvec s{line, {0.8, 0, 0}, 0.0}, e{line, {0.8, 1, 0}, 1.0}, c{line, {0.8, 0.5, 0}, 0.5};
    IFA_problem_t p = problem_of(f, &s, &e);
    IFA_e* end = IFA_new_ecvec(nullptr, tip, nullptr, &c, IFA_middle_curve, IFA_vertex);
    IFA_link_ecvec(&p, p.ring_head, end);
    for (const int side : {0, 1}) {
        HALFEDGE_s* out = nullptr;
        EXPECT_TRUE(IFA__side_from_neighbours(&out, &p, end, tip, side, false)) << side;
        // At a tip both neighbours belong to the spur, so the expected halfedge is the one leaving
        // the tip, whichever side is asked for.
        EXPECT_EQ(out, to_tip->forward) << side;
    }
}

TEST_F(IfaRingRepair, entering_or_leaving_end_at_a_corner_decides_the_side_by_the_halfedge_running_to_it)
{
    struct row {
        const char* name;
        unsigned char type;
        int side;
        bool halfedge;  // the halfedge running to the corner, else none
    };
    // Side 1 is the curve after the corner, side 0 the curve before it. An entering end has the
    // face after it and a leaving end before it, so those two rows expect a halfedge and the other
    // two expect none.
    const std::vector<row> rows = {
        {"enter, leaving side", IFA_enter, 1, true},
        {"enter, arriving side", IFA_enter, 0, false},
        {"leave, arriving side", IFA_leave, 0, true},
        {"leave, leaving side", IFA_leave, 1, false},
    };
    for (const row& r : rows) {
        FACE_s* f = face(plane());
        LOOP_s* loop = polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        HALFEDGE_s* to_corner = loop->halfedge;
        VERTEX_s* corner = to_corner->vertex;
        node* line = as_node(GDS_create_line({-1, -1, 0}, {0, 1, 0}, DS_temporary));
        const vector at = corner->point->pvec;
        cvec s{line, at - vector{0, 1, 0}, -1.0}, e{line, at + vector{0, 1, 0}, 1.0}, c{line, at, 0.0};
        IFA_problem_t p = problem_of(f, &s, &e);
        IFA_e* end = IFA_new_ecvec(nullptr, corner, nullptr, &c, IFA_middle_curve, r.type);
        IFA_link_ecvec(&p, p.ring_head, end);
        HALFEDGE_s* out = nullptr;
        // The call must return true even where no halfedge is expected: a null result then means
        // the side was decided as none, not left undecided.
        EXPECT_TRUE(IFA__side_from_neighbours(&out, &p, end, corner, r.side, true)) << r.name;
        EXPECT_EQ(out, r.halfedge ? to_corner : nullptr) << r.name;
    }
}

TEST_F(IfaRingRepair, ends_at_two_vertices_of_an_edge_become_a_coincident_stretch_within_the_repair_tolerance)
{
    struct row {
        const char* name;
        double offset;  // of the curve from the bottom edge
        double cap;
        bool repaired;
    };
    const std::vector<row> rows = {
        {"curve just off the edge", 3e-7, NULL_DOUBLE, true},
        {"curve well off the edge", 1e-3, NULL_DOUBLE, false},
        {"repair tolerance capped below the offset", 3e-7, 1e-7, false},
    };
    for (const row& r : rows) {
        // A new face for each row keeps the tolerance mark that a repaired row puts on its edge
        // from showing up in the next row.
        FACE_s* f = face(plane());
        LOOP_s* loop = polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        // The ends below rely on this halfedge running from (0,0) to (1,0): its other's vertex
        // takes c0 at x = 0 and its own vertex takes c1 at x = 1.
        HALFEDGE_s* bottom = nullptr;
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; k < 4; ++k, h = h->forward)
            if (h->other->vertex->point->pvec.y == 0 && h->vertex->point->pvec.y == 0) bottom = h;
        ASSERT_NE(bottom, nullptr);
        node* line = as_node(GDS_create_line({-1, r.offset, 0}, {1, 0, 0}, DS_temporary));
        cvec s{line, {-1, r.offset, 0}, 0.0}, e{line, {2, r.offset, 0}, 3.0};
        cvec c0{line, {0, r.offset, 0}, 1.0}, c1{line, {1, r.offset, 0}, 2.0};
        IFA_problem_t p = problem_of(f, &s, &e);
        p.coincidence_cap = r.cap;
        IFA_e* a = IFA_new_ecvec(nullptr, bottom->other->vertex, nullptr, &c0, IFA_middle_curve, IFA_vertex);
        // A touch from outside cannot close an interval: the ring does not
        // pair up.
        IFA_e* b = IFA_new_ecvec(nullptr, bottom->vertex, nullptr, &c1, IFA_middle_curve, IFA_external);
        a->interval_type = IFA_start;
        b->interval_type = IFA_end;
        // Linking at the head puts the new end in front, so b goes in first to leave the ring in
        // curve order, a then b.
        IFA_link_ecvec(&p, p.ring_head, b);
        IFA_link_ecvec(&p, p.ring_head, a);
        ASSERT_EQ(p.ring_head, a);
        EXPECT_EQ(IFA__repair_tolerant_coincidence(&p), r.repaired) << r.name;
        EXPECT_EQ(IFA_edge_marked_for_tol(bottom->edge), r.repaired) << r.name;
        if (!r.repaired) {
            // A refused repair must leave the ring as it was, with the same type and the same two
            // ends.
            EXPECT_EQ(a->type, IFA_vertex) << r.name;
            EXPECT_EQ(p.ring_count, 2) << r.name;
            continue;
        }
        // The stretch takes the place of the two ends, so the count stays at 2. The checks read
        // the ring again from its head and do not assume that a and b are still in it.
        ASSERT_EQ(p.ring_count, 2) << r.name;
        EXPECT_EQ(p.ring_head->type, IFA_coincident) << r.name;
        EXPECT_EQ(p.ring_head->interval_type, IFA_start);
        EXPECT_EQ(p.ring_head->halfedge, bottom);
        EXPECT_EQ(p.ring_head->ring_next->interval_type, IFA_end);
        EXPECT_EQ(p.ring_head->ring_next->type, IFA_coincident);
        EXPECT_GE(p.ring_head->tolerance, 1e-6) << "ends take the widened tolerance";
        EXPECT_DOUBLE_EQ(p.ring_head->interval_ctol, IFA__repair_tolerance(&p, bottom->edge));
    }
}


TEST_F(IfaRingRepair, every_pair_of_ends_along_an_edge_is_repaired_not_only_the_first)
{
    // A face with a notch: its bottom edges (0,0)-(1,0) and (2,0)-(3,0) lie
    // on one line, and a curve 3e-7 above that line meets both edges' ends
    // without pairing up along either.
    FACE_s* f = face(plane());
    // The bottom edges both run towards larger x, and the gap from x = 1 to 2 is the notch, where
    // the curve has no edge to run along.
    LOOP_s* loop = polygon_loop(f, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 2, 0}, {0, 2, 0}});
    const auto vertex_at = [&](double x, double y) -> VERTEX_s* {
        HALFEDGE_s* h = loop->halfedge;
        for (int k = 0; k < 8; ++k, h = h->forward)
            if (h->vertex->point->pvec.x == x && h->vertex->point->pvec.y == y) return h->vertex;
        return nullptr;
    };
    const double y = 3e-7;
    node* line = as_node(GDS_create_line({-1, y, 0}, {1, 0, 0}, DS_temporary));
    // The line starts at x = -1 with a unit direction, so the parameter is x + 1: the vertex at x
    // = 2 gets 3.
    const auto at = [&](double x) { return cvec{line, {x, y, 0}, x + 1}; };
    const cvec s = at(-1), e = at(4);
    IFA_problem_t p = problem_of(f, &s, &e);
    std::vector<IFA_e*> ends;
    for (const double x : {0.0, 1.0, 2.0, 3.0}) {
        const cvec c = at(x);
        const bool lower = x == 0.0 || x == 2.0;
        // Ends at x = 0 and 2 start a stretch, those at 1 and 3 end one. The closing ends are
        // touches from outside, as in the test above, so neither pair closes by itself.
        IFA_e* end = IFA_new_ecvec(nullptr, vertex_at(x, 0), nullptr, &c, IFA_middle_curve, lower ? IFA_vertex : IFA_external);
        ASSERT_NE(end->vertex, nullptr);
        end->interval_type = lower ? IFA_start : IFA_end;
        ends.push_back(end);
    }
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) IFA_link_ecvec(&p, p.ring_head, *it);
    ASSERT_EQ(p.ring_head, ends[0]);
    EXPECT_TRUE(IFA__repair_tolerant_coincidence(&p));
    ASSERT_EQ(p.ring_count, 4);
    IFA_e* x = p.ring_head;
    for (int k = 0; k < 4; ++k, x = x->ring_next) {
        EXPECT_EQ(x->type, IFA_coincident) << k;
        EXPECT_EQ(x->interval_type, k % 2 == 0 ? IFA_start : IFA_end) << k;
    }
    // Comparing the first and third ends shows that the second pair lies on its own edge and was
    // not put on the first one's.
    EXPECT_NE(p.ring_head->halfedge, p.ring_head->ring_next->ring_next->halfedge) << "one stretch on each edge";
}
}  // namespace
