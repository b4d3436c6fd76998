// Work records of the overlap code, the vertex type seen from a halfedge's
// other end, and the face halfedge at an end of a face-intersection
// interval on a square face of the cube.
#include "tests/kernel/blend/blend_fixture.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/ifa.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"

#include <cmath>

#include <set>

namespace {

double distance(vector a, vector b) { return std::sqrt(dot(a - b, a - b)); }

using BlendOverlapUtils = BlendCube;

TEST(BlendVertexType, ReversedFromOtherEnd)
{
    // Each row gives a type and the type expected from the other end. 19 and 21 change places, and
    // both directions are listed, so reversing twice returns the type it began with; 22, 1 and -1
    // stay as they are.
    const int cases[][2] = {{19, 21}, {21, 19}, {22, 22}, {1, 1}, {-1, -1}};
    for (const auto& c : cases) EXPECT_EQ(BLE__reverse_vx_type(c[0]), c[1]) << c[0];
}

TEST_F(BlendOverlapUtils, AllocatorsGiveTheirInitialContents)
{
    // A fresh pair does not read as zeros: points and reals start at their null values, so a real
    // 0 or a point at the origin can be told from one not yet set. Of the two flags, valid starts
    // true and used starts false.
    BLE_he_point_pair* p = BLE__new_he_point_pair();
    EXPECT_TRUE(vector_is_null(p->pv[0]) && vector_is_null(p->pv[1]) && vector_is_null(p->spine_point));
    ASSERT_NE(p->type[0], nullptr);
    ASSERT_NE(p->type[1], nullptr);
    // The two type records must be separate objects; if both slots shared one, filling in the
    // first side would overwrite the second.
    EXPECT_NE(p->type[0], p->type[1]);
    EXPECT_EQ(p->type[0]->position, BLE_unset);
    EXPECT_EQ(p->type[1]->count, 0);
    EXPECT_EQ(p->entry, BLE_unset);
    EXPECT_EQ(p->spine_dir, BLE_sp_dir_unset);
    EXPECT_FALSE(p->used);
    EXPECT_TRUE(p->valid);
    EXPECT_EQ(p->parameter, NULL_DOUBLE);
    EXPECT_EQ(p->tolerance, NULL_DOUBLE);
    EXPECT_EQ(p->next, nullptr);

    // Indices and reals start at their null numbers, the pointers at nullptr, so code that walks
    // the record must test for both kinds of empty.
    BLE_vertex_work_record* v = BLE__new_vertex_work_record();
    for (int i : v->index) EXPECT_EQ(i, NULL_INT);
    EXPECT_EQ(v->real[0], NULL_DOUBLE);
    EXPECT_EQ(v->real[1], NULL_DOUBLE);
    EXPECT_EQ(v->faces, nullptr);
    EXPECT_EQ(v->pairs[3], nullptr);

    // The faces are kept in the order given, and pairs and cliffs start empty for the caller to
    // fill.
    BLE_junction_faces* f = BLE__new_face_pair_record(faces[0], faces[1]);
    EXPECT_EQ(f->face[0], faces[0]);
    EXPECT_EQ(f->face[1], faces[1]);
    EXPECT_EQ(f->first_pair, nullptr);
    EXPECT_EQ(f->cliff[1], nullptr);

    BLE_point_value* pv = BLE__new_point_value();
    EXPECT_EQ(pv->flag, 0);
    EXPECT_TRUE(vector_is_null(pv->point));
    EXPECT_EQ(pv->value, NULL_DOUBLE);
    EXPECT_EQ(BLE__new_link_record()->first, nullptr);
}

TEST_F(BlendOverlapUtils, FaceHalfedgeAtIntervalEnd)
{
    FACE_s* F = faces[0];
    HALFEDGE_s* H = F->loop->halfedge;
    std::set<VERTEX_s*> on_face;
    // Walks the loop until four different vertices are collected. The loop ends only because the
    // face is square; on a face with fewer vertices it would go round for ever.
    for (HALFEDGE_s* h = H; on_face.size() < 4; h = h->forward) on_face.insert(h->vertex);
    VERTEX_s* away = nullptr;
    // Any vertex outside the set will do; the last one found is kept.
    for (VERTEX_s* v : vertices)
        if (on_face.count(v) == 0) away = v;
    ASSERT_NE(away, nullptr);

    struct row {
        const char* what;
        HALFEDGE_s* he;
        VERTEX_s* vx;
        unsigned char type;
        bool upper;
        HALFEDGE_s* expected;
    };
    // An upper end expects the halfedge that arrives at the vertex, a lower end the one that
    // leaves it: for H's end vertex these are H and H->forward, for H's start vertex the upper
    // answer is H->backward. The coincident rows differ: there the interval runs along H itself,
    // so an upper end at H's end vertex expects H->backward. Without a vertex the end's own
    // halfedge is the answer, and a vertex that is not on the face gives null.
    const row rows[] = {
        {"on H, no vertex, upper", H, nullptr, IFA_enter, true, H},
        {"on H, no vertex, lower", H, nullptr, IFA_leave, false, H},
        {"coincident at vertex, upper", H, H->vertex, IFA_coincident, true, H->backward},
        {"coincident reversed at vertex, lower", H, H->vertex, IFA_coincident_reversed, false, H->forward},
        {"crossing at H's end vertex, lower", H, H->vertex, IFA_vertex, false, H->forward},
        {"crossing at H's start vertex, upper", H, H->other->vertex, IFA_vertex, true, H->backward},
        {"crossing at H's end vertex, upper", H, H->vertex, IFA_vertex, true, H},
        {"vertex only, upper", nullptr, H->vertex, IFA_vertex, true, H},
        {"vertex only, lower", nullptr, H->vertex, IFA_vertex, false, H->forward},
        {"vertex not on the face", nullptr, away, IFA_vertex, true, nullptr},
        {"neither", nullptr, nullptr, IFA_enter, true, nullptr},
    };
    for (const row& r : rows) {
        IFA_e end{};
        end.halfedge = r.he;
        end.vertex = r.vx;
        end.type = r.type;
        IFA_i interval{};
        interval.face = F;
        // One end record serves as both lower and upper, so the flag passed to the call is all
        // that tells the two cases apart.
        interval.lower = &end;
        interval.upper = &end;
        // The halfedge passed in is H->forward, not H, so the rows that expect H show that the
        // answer is found from the end record and not simply handed back.
        EXPECT_EQ(BLE__ifa_end_halfedge(&interval, H->forward, r.upper), r.expected) << r.what;
    }
}

}  // namespace

namespace {

class BlendOverlapServices : public BlendCube {
protected:
    // The cast goes through void, so the compiler checks nothing; pass it only pointers to objects
    // that really are nodes.
    static node* as_node(void* p) { return static_cast<node*>(p); }
};

TEST_F(BlendOverlapServices, BallContactPointOnASphere)
{
    // The unit sphere about (0, 0, 1) touches the plane z = 0 at the origin, which makes the
    // contact points easy to work out by hand.
    node* sphere = as_node(GDS_create_sphere({0, 0, 1}, 1.0, '+', DS_permanent, {0, 0, 1}, {1, 0, 0}));
    node* plane = as_node(GDS_create_plane({0, 0, 0}, {0, 0, 1}, DS_permanent, {1, 0, 0}));
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = he;
    struct row {
        double range;
        int result;
        vector point;
    };
    // The expected points fit the centre less range times the plane's normal: range 1 gives (0, 0,
    // 1) - (0, 0, 1), the origin, and range -1 gives the opposite pole (0, 0, 2). A range of 0.5
    // does not match the radius 1, so the result is 4 and the point comes back null.
    const row rows[] = {{1, 1, {0, 0, 0}}, {-1, 1, {0, 0, 2}}, {0.5, 4, null_vector}};
    for (const row& r : rows) {
        seg->range = r.range;
        // The segment has been given no ends, and the same answer is expected for either one.
        for (bool at_start : {true, false}) {
            vector P{};
            EXPECT_EQ(BLE__ball_contact_point(&P, sphere, plane, he, seg, nullptr, at_start), r.result) << r.range;
            if (r.result == 1) {
                EXPECT_NEAR(P.x, r.point.x, 1e-12);
                EXPECT_NEAR(P.z, r.point.z, 1e-12);
            } else {
                EXPECT_TRUE(vector_is_null(P));
            }
        }
    }
    // Not a sphere: nothing to find.
    vector P{};
    EXPECT_EQ(BLE__ball_contact_point(&P, plane, sphere, he, seg, nullptr, true), 4);
}

TEST_F(BlendOverlapServices, PointOnEdgeCurveWithinTolerance)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_halfedge(&sense, &s, &e, he, true);
    const vector mid = 0.5 * (s.pvec + e.pvec);
    vector d = e.pvec - s.pvec;
    // A unit vector square to the edge. The helper axis is x unless the edge runs mostly along x,
    // when y is taken; crossing an edge along x with x would give a zero vector that cannot be
    // normalised.
    const vector off = MAT_normalise(cross(d, std::fabs(d.x) < 0.5 * std::sqrt(dot(d, d)) ? vector{1, 0, 0}
                                                                                        : vector{0, 1, 0}));
    const double t = 1e-5;
    // With t = 1e-5, the first point lies 5e-6 off the edge and counts, the second 2e-5 off and
    // does not. The last call asks through the partner halfedge with both flags set, at a point
    // exactly on the edge.
    EXPECT_TRUE(BLE__point_on_edge_curve(he, mid + 0.5 * t * off, t, false, false));
    EXPECT_FALSE(BLE__point_on_edge_curve(he, mid + 2 * t * off, t, false, false));
    EXPECT_TRUE(BLE__point_on_edge_curve(he->other, mid, t, true, true));
}

TEST_F(BlendOverlapServices, PointOnEdgeCurveOnlyOnThePieceNearTheEdge)
{
    // The edge's curve becomes a circle through its two vertices, the edge
    // a short arc of it. The box about the arc, grown to take the point,
    // also takes in the circle's far side: a point there lies on the curve
    // but not near the edge.
    HALFEDGE_s* he = edges[0]->halfedge;
    EDGE_s* edge = he->edge;
    ASSERT_EQ(edge->halfedge, he);
    node* own_curve = edge->curve;
    bool sense = true;
    cvec s{}, e{};
    QTP_bcurve_of_halfedge(&sense, &s, &e, he, true);
    const vector A = s.pvec;
    const vector B = e.pvec;
    const double length = distance(A, B);
    const vector u = (1.0 / length) * (B - A);
    vector w = cross(u, vector{1, 0, 0});
    // Here w has length 1 or 0, since the cube's edges run along the axes; 0 means the edge is
    // along x, and y is used instead.
    if (dot(w, w) < 0.5) w = cross(u, vector{0, 1, 0});
    w = MAT_normalise(w);
    // With L the edge length, the centre lies sqrt(9 - 0.25) L, about 2.958 L, from the chord's
    // middle, so the circle passes through A and B. The short arc then rises only about 0.042 L
    // above the chord, while the far side is almost 6 L away.
    const double R = 3 * length;
    const vector M = 0.5 * (A + B);
    const vector C = M - std::sqrt(R * R - 0.25 * length * length) * w;
    const vector near_side = C + R * w;
    const vector far_side = C - R * w;
    // The circle's sense that makes the halfedge the short arc.
    bool short_arc = false;
    // Both turns give the same circle, run in opposite senses, and the halfedge takes either the
    // short arc or the long way round. The arc's middle point tells which: on the short arc it
    // falls on near_side. Leaving the loop at that moment keeps the fitting circle on the edge for
    // the checks below.
    for (const double turn : {1.0, -1.0}) {
        edge->curve = reinterpret_cast<node*>(GDS_create_circle(C, turn * cross(u, w), R, DS_permanent, w));
        bool arc_sense = true;
        cvec a{}, b{}, middle{};
        QTP_bcurve_of_halfedge(&arc_sense, &a, &b, he, true);
        if (a.curve != nullptr && QCU_mid_cvec(&middle, &a, &b, 0) != 4 && distance(middle.pvec, near_side) < 1e-9) {
            short_arc = true;
            break;
        }
    }
    ASSERT_TRUE(short_arc);
    const double t = 1e-6;
    EXPECT_TRUE(BLE__point_on_edge_curve(he, near_side, t, false, false));
    // A point half a tolerance off the arc's end still counts, so the piece must not be trimmed
    // tightly at the vertices.
    EXPECT_TRUE(BLE__point_on_edge_curve(he, A + 0.5 * t * w, t, false, false));
    EXPECT_FALSE(BLE__point_on_edge_curve(he, far_side, t, false, false));
    // The cube gets its own curve back, as its vertices and faces still belong to the straight
    // edge.
    edge->curve = own_curve;
}

TEST_F(BlendOverlapServices, PointOnATolerantEdgeNeedsThePieceOfTheOtherHalfedgesCurve)
{
    // A tolerant edge with a curve on each halfedge: a small circle on the
    // first, on the other a large circle across its plane through the small
    // one's point P. The point tested lies a little off both, within the
    // tolerances. It counts only when the other curve's piece in the box
    // about the edge, found from that curve's own start, holds it: a start
    // at P gives that piece, a start far off gives none.
    HALFEDGE_s* he = edges[0]->halfedge;
    EDGE_s* edge = he->edge;
    ASSERT_EQ(edge->halfedge, he);
    node* own_curves[2] = {he->curve, he->other->curve};
    const double own_tolerance = edge->tolerance;
    // The tested point is 5e-5 from P along y. That is about 1.25e-6 off the small circle, where
    // the shift is nearly tangent, and 5e-5 off the plane of the large one, both within the
    // tolerance of 1e-4. Only the start of the large circle can therefore change the answer.
    const double r = 1e-3, R = 0.05, tol = 1e-4;
    const vector c{0.5, 0.5, 0.5};
    const vector x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const vector P = c + r * x;
    const vector tested = P + 5e-5 * y;
    struct row {
        const char* what;
        vector start_direction;  // of the large circle, from its centre
        bool found;
    };
    const row rows[] = {
        {"the other curve starts at P", -1.0 * x, true},
        {"the other curve starts far off", x, false},
    };
    for (const row& w : rows) {
        he->curve = reinterpret_cast<node*>(GDS_create_circle(c, z, r, DS_permanent, x));
        // The centre is P + R x, so a start direction of -x puts the start exactly at P, and x
        // puts it 2R = 0.1 away, far outside a box about a circle of radius 0.001.
        he->other->curve = reinterpret_cast<node*>(GDS_create_circle(P + R * x, y, R, DS_permanent, w.start_direction));
        edge->tolerance = tol;
        EXPECT_EQ(BLE__point_on_edge_curve(he, tested, tol, false, false), w.found) << w.what;
    }
    // Both halfedge curves and the edge tolerance were replaced, so all three go back together;
    // curves without their tolerance would leave a mixed edge.
    he->curve = own_curves[0];
    he->other->curve = own_curves[1];
    edge->tolerance = own_tolerance;
}

}  // namespace

namespace {

using BlendFaceSection = BlendCube;

TEST_F(BlendFaceSection, SectionAcrossAPlaneFaceBetweenTwoPoints)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    FACE_s* F = he->loop->face;
    ASSERT_EQ(DS_node_type(F->surface), PLANE_nt);
    const vector n = reinterpret_cast<PLANE_s*>(F->surface)->normal;
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->face_he = he;
    BLE_cvec bs{}, be{};
    ASSERT_TRUE(BLE_he_bcurve_ends(&bs, &be, he));
    const vector A = bs.pvec;
    // B across the face from A: along the face, off the edge.
    const vector along = be.pvec - bs.pvec;
    // The cross product lies in the plane and is as long as the edge, so B is half an edge length
    // along and half across from A, about 0.707 of the edge length away.
    const vector in_face = cross(n, along);
    const vector B = A + 0.5 * along + 0.5 * in_face;
    BLE_interval* interval = BLE_create_interval();
    // Both ends carry a position only, with no curve and a null parameter, so the section has to
    // be built from the points alone.
    interval->start = cvec{nullptr, B, NULL_DOUBLE};
    interval->end = cvec{nullptr, B, NULL_DOUBLE};

    bounded_curve out{};
    ASSERT_TRUE(BLE__face_section_curve(&out, seg, interval, false, false));
    ASSERT_NE(out.start, nullptr);
    const double length = std::sqrt(dot(B - A, B - A));
    const vector d = out.end->pvec - out.start->pvec;
    EXPECT_NEAR(std::sqrt(dot(d, d)), length, 1e-9);
    // The section may run from A to B or from B to A; the checks accept either direction as long
    // as both points are its ends.
    const bool a_first = distance(out.start->pvec, A) < 1e-9;
    EXPECT_LT(distance(a_first ? out.end->pvec : out.start->pvec, B), 1e-9);
    EXPECT_LT(distance(a_first ? out.start->pvec : out.end->pvec, A), 1e-9);

    // Along the normal there is no plane to cut with.
    interval->start.pvec = A + 0.003 * n;
    // Only the interval's start has moved and its end is still at B, so the refusal also shows
    // that with these flags the start is the point used. The line from A to it is parallel to the
    // normal, and the two directions span no plane.
    EXPECT_FALSE(BLE__face_section_curve(&out, seg, interval, false, false));
}

}  // namespace

namespace {

using BlendSegmentServices = BlendCube;

// The point halfway between the ends of the halfedge's bounded curve;
// *runs_with tells whether that curve runs with the halfedge.
vector middle_of_halfedge_curve(HALFEDGE_s* he, bool* runs_with = nullptr)
{
    bool with = true;
    cvec s{}, e{};
    QTP_bcurve_of_halfedge(&with, &s, &e, he, true);
    if (runs_with != nullptr) *runs_with = with;
    // The mean of the end points lies on the curve only because the cube's edges are straight. For
    // a curved edge take the middle by parameter, as the circle test does.
    return 0.5 * (s.pvec + e.pvec);
}

TEST_F(BlendSegmentServices, CliffSideTestFollowsTheHalfedgeDirection)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    FACE_s* F = he->loop->face;
    FACE_s* G = he->other->loop->face;
    const vector mid = middle_of_halfedge_curve(he);
    // Face, surface and point are the same in both calls; only the halfedge changes, so a
    // difference in the answers can come from nothing but its direction.
    const bool along = BLE__edge_triple_within_tolerance(F, he, G->surface, mid);
    const bool against = BLE__edge_triple_within_tolerance(F, he->other, G->surface, mid);
    EXPECT_NE(along, against) << "the side test turns with the halfedge";
    // A point the test cannot be made at passes.
    const vector n = reinterpret_cast<PLANE_s*>(F->surface)->normal;
    // The halfedge chosen is the one that failed at mid, so a pass here cannot come from the side
    // test; it comes from moving the point 0.001 off the face.
    EXPECT_TRUE(BLE__edge_triple_within_tolerance(F, along ? he->other : he, G->surface, mid + 0.001 * n));
}

// At every edge of the cube, the face's own halfedge against the surface
// across the edge fails the side test, whichever way the edge curve runs;
// the partner halfedge, or a reversed face, turns the answer over.
TEST_F(BlendSegmentServices, CliffSideTestAtEveryCubeEdge)
{
    struct row {
        bool partner;   // the halfedge across the edge in place of the face's own
        bool reversed;  // the face marked as reversed against its surface
        bool expected;
    };
    // The expected answer is true when exactly one of partner and reversed is set: each turns the
    // result over, and both together cancel.
    const row rows[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, false}};
    for (EDGE_s* edge : edges) {
        for (HALFEDGE_s* he : {edge->halfedge, edge->halfedge->other}) {
            FACE_s* F = he->loop->face;
            FACE_s* G = he->other->loop->face;
            bool runs_with = true;
            const vector mid = middle_of_halfedge_curve(he, &runs_with);
            // The rows overwrite the face's sense and the last one leaves it at '-'. The face
            // comes up again at its other edges, so the value is kept here and put back after the
            // rows.
            const char sense = F->sense;
            for (const row& r : rows) {
                F->sense = r.reversed ? '-' : '+';
                EXPECT_EQ(BLE__edge_triple_within_tolerance(F, r.partner ? he->other : he, G->surface, mid),
                          r.expected)
                    << "edge " << DS_tag_of_node(edge) << " partner " << r.partner
                    << " reversed " << r.reversed << " runs with " << runs_with;
            }
            F->sense = sense;
        }
    }
}

TEST_F(BlendSegmentServices, ReseatGivesFreshSegmentsOnTheNewHalfedge)
{
    write_exact_rolling_ball(edges[0]);
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_he_data* rec = BLE_get_he_data(he);
    // With null neighbours the pair goes into the chains on its own, the partner on the record's
    // other side. From here on the segments are reached through rec->first and its other link.
    BLE_insert_segment_pair(BLE_create_segment(BLE_convex, nullptr, nullptr),
                            BLE_create_segment(BLE_convex, nullptr, nullptr), rec, rec->other, nullptr, nullptr);
    BLE_segment* seg = rec->first;
    ASSERT_NE(seg, nullptr);
    BLE_segment* partner = seg->other;
    seg->face_he = he;
    partner->face_he = he->other;
    // The 7 is only a mark to be recognised after the call. The boundaries are set on both members
    // of the pair, a different kind on each, so that clearing just one side would be noticed.
    seg->vxt = 7;
    seg->fbb = BLE_create_boundary();
    partner->sbb = BLE_create_boundary();
    node* law = reinterpret_cast<node*>(GDS_create_line({0, 0, 0}, {1, 0, 0}, DS_permanent));
    seg->law = law;
    HALFEDGE_s* new_face_he = he->forward;
    HALFEDGE_s* cliff = he->backward;
    // The new halfedge and cliff go to seg alone; its partner keeps its face halfedge. The records
    // stay at their addresses with links, vxt, eph and law intact, while all boundaries are
    // dropped, so boundary pointers read before the call no longer belong to the pair.
    BLE__reseat_segment_pair(seg, new_face_he, cliff);
    EXPECT_EQ(rec->first, seg) << "the chain keeps the same records";
    EXPECT_EQ(seg->other, partner);
    EXPECT_EQ(partner->other, seg);
    EXPECT_EQ(seg->face_he, new_face_he);
    EXPECT_EQ(seg->cliff, cliff);
    EXPECT_EQ(partner->face_he, he->other);
    EXPECT_EQ(partner->cliff, nullptr);
    EXPECT_EQ(seg->vxt, 7);
    EXPECT_EQ(seg->eph, rec);
    EXPECT_EQ(seg->law, law);
    for (const BLE_segment* g : {seg, partner}) {
        EXPECT_EQ(g->fbb, nullptr);
        EXPECT_EQ(g->febb, nullptr);
        EXPECT_EQ(g->sbb, nullptr);
        EXPECT_EQ(g->ebb, nullptr);
        EXPECT_EQ(g->xbb, nullptr);
    }
}

}  // namespace

namespace {

// Supplies the neighbour whose end is looked up: a pair in the edge's chain with just enough
// filled in, namely face halfedges and one fbb interval per side, for the match on faces and end
// points.
class BlendMatchingEnd : public BlendCube {
protected:
    // A pair in a new chain on the edge's record, its fbb from a to b.
    BLE_segment* filed_pair(BLE_he_data* rec, vector a, vector b)
    {
        // The pair is added behind rec->last, which makes it the new last; that is why it is read
        // back from there.
        BLE_insert_segment_pair(BLE_create_segment(BLE_convex, nullptr, nullptr),
                                BLE_create_segment(BLE_convex, nullptr, nullptr), rec, rec->other, rec->last,
                                nullptr);
        BLE_segment* T = rec->last;
        T->face_he = rec->he;
        T->other->face_he = rec->he->other;
        // Both sides get the same points, so the expected end does not depend on whose fbb is
        // read. With one interval, first and last are the same, and the owner link is set by hand.
        for (BLE_segment* s : {T, T->other}) {
            s->fbb = BLE_create_boundary();
            BLE_interval* i = BLE_create_interval();
            i->start = cvec{nullptr, a, NULL_DOUBLE};
            i->end = cvec{nullptr, b, NULL_DOUBLE};
            i->owner = s->fbb;
            s->fbb->first = s->fbb->last = i;
        }
        return T;
    }
};

TEST_F(BlendMatchingEnd, EndOfTheNeighbourFbbOnTheSameFaces)
{
    HALFEDGE_s* he = edges[0]->halfedge;
    BLE_he_data* rec = BLE_get_he_data(he);
    BLE_segment* T = filed_pair(rec, {0, 0, 0}, {0.001, 0, 0});
    T->tolerance = 1e-5;
    // This segment is paired with its partner but never put into the chain, so the search can only
    // find T.
    BLE_segment* seg = BLE_create_segment(BLE_convex, nullptr, nullptr);
    BLE_segment* partner = BLE_create_segment(BLE_convex, nullptr, nullptr);
    seg->other = partner;
    partner->other = seg;
    seg->face_he = he;
    partner->face_he = he->other;

    vector P{};
    // The outputs start with values other than those expected, so the checks show that the call
    // writes them: the halfedge is reset to null and the tolerance rises from 0 to 1e-5.
    HALFEDGE_s* at = he;
    double t = 0;
    ASSERT_TRUE(BLE__matching_seg_end(&P, &at, &t, rec, seg, true));
    EXPECT_DOUBLE_EQ(P.x, 0.001);
    EXPECT_EQ(at, nullptr) << "the record names no halfedge";
    EXPECT_DOUBLE_EQ(t, 1e-5) << "raised to the segments' tolerance";
    // filed_pair sets no end record on T; after the call there must be one, and it must carry the
    // raised tolerance.
    ASSERT_NE(T->end, nullptr);
    EXPECT_DOUBLE_EQ(T->end->tol, 1e-5);
    // The last argument picks the end of the fbb: true gave b at x = 0.001, false gives a at x =
    // 0.
    ASSERT_TRUE(BLE__matching_seg_end(&P, &at, &t, rec, seg, false));
    EXPECT_DOUBLE_EQ(P.x, 0.0);

    // Each refusal changes one thing from the matching case, so the cliff is cleared again before
    // the faces are exchanged.
    seg->cliff = he->forward;
    EXPECT_FALSE(BLE__matching_seg_end(&P, &at, &t, rec, seg, true)) << "cliffs differ";
    seg->cliff = nullptr;
    // The two faces are still the same pair, only on opposite sides; a match needs them side for
    // side.
    seg->face_he = he->other;
    partner->face_he = he;
    EXPECT_FALSE(BLE__matching_seg_end(&P, &at, &t, rec, seg, true)) << "faces differ";
    EXPECT_FALSE(BLE__matching_seg_end(&P, &at, &t, nullptr, seg, true));
}

}  // namespace
