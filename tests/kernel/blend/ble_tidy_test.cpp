// Tidying on the hand-built cube: sliver faces of two edges removed from
// the three aligned result lists or kept when their edges differ, edges at
// a vertex removed when their far vertex lies within the tolerances, and
// the split of an edge at a point's projection.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "tests/kernel/intersect/imp_fixture.h"

#include <numbers>
#include <vector>

namespace {

// Builds small defects into a cube and checks that tidying removes them, or leaves the body alone
// where nothing qualifies. Slivers come from slitting a cube edge, close vertices from splitting
// one, and a doubled-back hair from growing edges inside the bottom face. The tests take the
// entity counts after the defect is made and before the tidying call, so the differences belong to
// the tidying alone. Where faces are removed, the result lists must shrink together, since an
// entry's position is what ties a face to its side faces and its origin.
class TidyingBlendEnds : public ImpCube {
protected:
    // Three result lists of the given faces: the side-face lists are fresh
    // lists of one face each, the origins tags 100, 101, ...
    struct result_lists {
        LIST_s* faces;
        LIST_s* sides;
        LIST_s* origins;
    };
    static result_lists lists_of(const std::vector<FACE_s*>& faces)
    {
        result_lists r{LIS_create(LIS_pointer_type, LIS_temporary), LIS_create(LIS_pointer_type, LIS_temporary),
                       LIS_create(LIS_integer_type, LIS_temporary)};
        // Distinct tags show which entries survived: removing the second of three leaves 100 and
        // 102.
        int origin = 100;
        for (FACE_s* f : faces) {
            LIS_append_pointer(r.faces, f);
            // Each face gets a list of its own, so comparing list pointers shows whether a side
            // list stayed with its face.
            LIST_s* side = LIS_create(LIS_pointer_type, LIS_temporary);
            LIS_append_pointer(side, f);
            LIS_append_pointer(r.sides, side);
            LIS_append_integer(r.origins, origin++);
        }
        return r;
    }
    // Positions count from 1, as in the other list calls here.
    static int origin_at(LIST_s* origins, int i)
    {
        int v = 0;
        LIS_read_entries(&v, origins, i, 1);
        return v;
    }

    // A sliver face between a cube edge and its slit copy (same line).
    FACE_s* coincident_sliver(int e)
    {
        HALFEDGE_s* made = MOD_g_slit_edge(edge(e)->halfedge);
        // If both sides of the new edge lie on one face, the slit made no separate face. The
        // result is then null, which callers must check.
        return made->other->loop->face == made->loop->face ? nullptr : made->loop->face;
    }

    // A sliver whose new edge is bent into an arc between the same vertices.
    FACE_s* bent_sliver(int e)
    {
        HALFEDGE_s* made = MOD_g_slit_edge(edge(e)->halfedge);
        EDGE_s* bent = made->edge;
        const vector a = made->vertex->point->pvec;
        const vector b = made->other->vertex->point->pvec;
        const vector mid = 0.5 * (a + b);
        const vector d = b - a;
        // The arc's plane must contain the edge, so the normal has to be perpendicular to it: x
        // serves unless the edge runs along x, then y. This relies on the edges being parallel to
        // the axes.
        vector normal{1, 0, 0};
        if (std::fabs(d.x) > 0.5 * side) normal = {0, 1, 0};
        const double half = 0.5 * std::sqrt(dot(d, d));
        const vector across = cross(normal, (1.0 / (2 * half)) * d);
        // Half the chord over sin 30 degrees makes the radius equal to the chord, and the arc
        // spans 60 degrees. For an edge of 0.01, half is 0.005, r is 0.01 and the centre lies
        // 0.00866 from the middle, so the arc bulges 0.00134 from the line.
        const double r = half / std::sin(std::numbers::pi / 6);
        const vector centre = mid + (r * std::cos(std::numbers::pi / 6)) * across;
        // The old curve has to come off before the circle goes on. EXPECT is used because ASSERT
        // cannot return from a function that gives back a value.
        EXPECT_EQ(MOD_unattach_geometry(N(bent), false), 1);
        node* circle = N(GDS_create_circle(centre, normal, r, DS_permanent, (1.0 / r) * (a - centre)));
        EXPECT_EQ(MOD_affix_geometry(N(bent), circle, 0), 1);
        return made->loop->face;
    }

    // The body edge on the line y = z = 0 whose ends lie either side of x.
    EDGE_s* edge_along_x_through(double x) const
    {
        for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
            const vector a = e->halfedge->vertex->point->pvec;
            const vector b = e->halfedge->other->vertex->point->pvec;
            if (a.y != 0 || a.z != 0 || b.y != 0 || b.z != 0) continue;
            // The strict sign test passes over an edge that merely ends at x, so after earlier
            // splits this finds the piece that really contains the point.
            if ((a.x - x) * (b.x - x) < 0) return e;
        }
        return nullptr;
    }
};

TEST_F(TidyingBlendEnds, ASliverOfTwoCoincidentEdgesLeavesAllThreeListsAlignedAtItsPosition)
{
    FACE_s* sliver = coincident_sliver(3);
    ASSERT_NE(sliver, nullptr);
    const counts before = count();
    result_lists r = lists_of({face(0), sliver, face(1)});
    // Read before the removal, because face 1 moves from position 3 to position 2.
    LIST_s* side_of_face_1 = reinterpret_cast<LIST_s*>(LIS_pointer_at(r.sides, 3));

    remove_sliver_faces(r.faces, r.sides, r.origins);

    ASSERT_EQ(LIS_length(r.faces), 2);
    ASSERT_EQ(LIS_length(r.sides), 2);
    ASSERT_EQ(LIS_length(r.origins), 2);
    EXPECT_EQ(LIS_pointer_at(r.faces, 2), N(face(1)));
    EXPECT_EQ(LIS_pointer_at(r.sides, 2), N(side_of_face_1)) << "side-face lists stay with their faces";
    EXPECT_EQ(origin_at(r.origins, 1), 100);
    EXPECT_EQ(origin_at(r.origins, 2), 102);
    const counts after = count();
    EXPECT_EQ(after.faces, before.faces - 1);
    EXPECT_EQ(after.edges, before.edges - 1);
    expect_sound();
}

TEST_F(TidyingBlendEnds, PositionsCountTheFacesAlreadyRemoved)
{
    FACE_s* first = coincident_sliver(3);
    FACE_s* second = coincident_sliver(7);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The slivers stand at positions 1 and 3. Once the first is gone the second stands at 2, and
    // removing position 3 would take face 1 instead.
    result_lists r = lists_of({first, face(0), second, face(1)});

    remove_sliver_faces(r.faces, r.sides, r.origins);

    ASSERT_EQ(LIS_length(r.faces), 2);
    EXPECT_EQ(LIS_pointer_at(r.faces, 1), N(face(0)));
    EXPECT_EQ(LIS_pointer_at(r.faces, 2), N(face(1)));
    EXPECT_EQ(origin_at(r.origins, 1), 101);
    EXPECT_EQ(origin_at(r.origins, 2), 103);
    expect_sound();
}

TEST_F(TidyingBlendEnds, AFaceOfTwoEdgesThatDoNotCoincideStays)
{
    FACE_s* sliver = bent_sliver(3);
    ASSERT_NE(sliver, nullptr);
    const counts before = count();
    result_lists r = lists_of({sliver});
    // This face has two edges between the same two vertices, just like a removable one; the curves
    // alone differ, by about 0.13 of the edge length at the middle.
    EXPECT_FALSE(remove_sliver_face(r.faces, r.sides, r.origins, sliver, NULL_INT));
    EXPECT_EQ(LIS_length(r.faces), 1);
    EXPECT_EQ(LIS_length(r.origins), 1);
    EXPECT_EQ(count().faces, before.faces);
}

TEST_F(TidyingBlendEnds, AFaceOfFourEdgesIsNoSliver)
{
    result_lists r = lists_of({face(0)});
    EXPECT_FALSE(remove_sliver_face(r.faces, r.sides, nullptr, face(0), NULL_INT));
    EXPECT_EQ(LIS_length(r.faces), 1);
}

TEST_F(TidyingBlendEnds, ASliverLookedUpWithoutAnOriginListIsRemovedFromTheOtherTwo)
{
    FACE_s* sliver = coincident_sliver(5);
    ASSERT_NE(sliver, nullptr);
    result_lists r = lists_of({face(0), sliver});
    // NULL_INT gives no position, so the face has to be found in the list, here at position 2.
    EXPECT_TRUE(remove_sliver_face(r.faces, r.sides, nullptr, sliver, NULL_INT));
    EXPECT_EQ(LIS_length(r.faces), 1);
    EXPECT_EQ(LIS_length(r.sides), 1);
    EXPECT_EQ(LIS_length(r.origins), 2) << "the origin list was not given";
    expect_sound();
}

TEST_F(TidyingBlendEnds, AVertexLosesTheEdgeToANeighbourWithinTheirTolerances)
{
    // A vertex a fraction of RES_linear from vertex 0 along the edge 0-1.
    EDGE_s* e = edge_between(0, 1);
    // The offset is a fifth of the linear resolution, so the new vertex and vertex 0 count as the
    // same place.
    const vector near0 = corner(0) + vector{0.2 * RES_linear(), 0, 0};
    EDGE_s* made = nullptr;
    VERTEX_s* split = nullptr;
    cvec at{e->curve, near0, NULL_DOUBLE};
    ASSERT_EQ(MOD_split_edge_at_point(&made, &split, e, true, at), 7);
    ASSERT_NE(split, nullptr);
    const counts before = count();

    // One of the two close vertices disappears here, so split must not be read afterwards; the
    // checks use the counts instead.
    tidy_vertex(split);

    const counts after = count();
    EXPECT_EQ(after.edges, before.edges - 1);
    EXPECT_EQ(after.vertices, before.vertices - 1);
    expect_sound();
}

TEST_F(TidyingBlendEnds, AVertexWithDistantNeighboursKeepsItsEdges)
{
    const counts before = count();
    tidy_vertex(vertex(0));
    const counts after = count();
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.vertices, before.vertices);
    expect_sound();
}

TEST_F(TidyingBlendEnds, SplittingAnEdgeAtAProjection)
{
    struct projection_case {
        const char* name;
        vector point;
        bool forward;
        bool split;
    };
    const projection_case cases[] = {
        {"a point on the edge, forward side", {0.004, 0, 0}, true, true},
        {"a point just off the edge within the tolerance, backward side", {0.006, 1e-7, 0}, false, true},
        {"a point far off the edge", {0.005, 0.002, 0}, true, false},
    };
    for (const projection_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Splits made by earlier rows stay in the body, so the edge is looked up anew. After the
        // splits at 0.004 and 0.006, the point at 0.005 belongs to the short piece between them.
        EDGE_s* e = edge_along_x_through(c.point.x);
        ASSERT_NE(e, nullptr);
        HALFEDGE_s* h = e->halfedge;
        const int edges_before = count().edges;
        HALFEDGE_s* got = split_edge_at_projection(h, c.point, 1e-6, c.forward);
        if (!c.split) {
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(count().edges, edges_before);
            continue;
        }
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(count().edges, edges_before + 1);
        // The given halfedge keeps one piece and the other is returned: the one after it on the
        // forward side, the one before it on the backward side.
        EXPECT_EQ(got, c.forward ? h->forward : h->backward);
        // A halfedge's own vertex is its end and its partner's vertex is its start, so the new
        // vertex is h's end on the forward side and its start on the backward side.
        const VERTEX_s* at = c.forward ? h->vertex : h->other->vertex;
        ASSERT_NE(at->point, nullptr);
        // The second point has y = 1e-7 but the vertex is expected at y = 0: it goes onto the
        // edge, not to the point given.
        EXPECT_LT(distance(at->point->pvec, {c.point.x, 0, 0}), 1e-9) << "the new vertex is at the projection";
    }
    expect_sound();
}

TEST_F(TidyingBlendEnds, AHalfedgeAndANeighbourThatDoNotRunBackOverItAreLeftAlone)
{
    HALFEDGE_s* h = bottom->loop->halfedge;
    const counts before = count();
    // The flag picks the neighbour after or before the halfedge. In the bottom face's loop both
    // turn a corner, so neither runs back.
    EXPECT_FALSE(merge_boundary_edge(h, true));
    EXPECT_FALSE(merge_boundary_edge(h, false));
    const counts after = count();
    EXPECT_EQ(after.edges, before.edges);
    EXPECT_EQ(after.vertices, before.vertices);
    EXPECT_EQ(after.faces, before.faces);
}

TEST_F(TidyingBlendEnds, ANeighbourRunningBackOverTheHalfedgeIsSplitOffAndMergedWithIt)
{
    // A hair in the bottom face: A to B, then back from B to C between them.
    const vector A{0.002, 0.005, 0}, B{0.008, 0.005, 0}, C{0.004, 0.005, 0};
    // The hair grows from a lone vertex, one edge at a time. The topology comes first; each vertex
    // then gets its point, and the edges get their lines last, once both ends have positions.
    LOOP_s* hair = EUL_make_vertex_loop(bottom);
    VERTEX_s* a = hair->halfedge->vertex;
    ASSERT_EQ(MOD_attach_geometry(N(a), N(EUL_create_point(A, DS_permanent)), 1), 1);
    VERTEX_s* b = EUL_make_edge_vertex(hair->halfedge);
    ASSERT_EQ(MOD_attach_geometry(N(b), N(EUL_create_point(B, DS_permanent)), 1), 1);
    HALFEDGE_s* to_b = hair->halfedge;
    // The single edge has a halfedge in each direction, and the one from A to B is needed. The
    // limit of four steps makes a wrong loop fail the next check instead of running for ever.
    for (int k = 0; k < 4 && !(to_b->vertex == b && to_b->other->vertex == a); ++k) to_b = to_b->forward;
    ASSERT_TRUE(to_b->vertex == b && to_b->other->vertex == a);
    // Growing from the end of to_b puts C on a second edge starting at B, so the next halfedge
    // runs from B back towards C.
    VERTEX_s* c = EUL_make_edge_vertex(to_b);
    ASSERT_EQ(MOD_attach_geometry(N(c), N(EUL_create_point(C, DS_permanent)), 1), 1);
    for (EDGE_s* e : {to_b->edge, to_b->forward->edge}) {
        const vector from = e->halfedge->other->vertex->point->pvec;
        const vector to = e->halfedge->vertex->point->pvec;
        const vector d = to - from;
        // The direction runs from the start to the end of the edge's own halfedge and is divided
        // by its length, 0.006 for A to B and 0.004 for B to C.
        node* line = N(GDS_create_line(from, (1.0 / std::sqrt(dot(d, d))) * d, DS_permanent));
        ASSERT_EQ(MOD_affix_geometry(N(e), line, 0), 1);
    }
    ASSERT_EQ(to_b->forward->vertex, c);
    const counts before = count();

    // A to B is split at C, which makes three edges, and its part from C to B is then merged with
    // the edge from B to C, which leaves two.
    EXPECT_TRUE(merge_boundary_edge(to_b, true));

    const counts after = count();
    EXPECT_EQ(after.faces, before.faces) << "no sliver face is left";
    EXPECT_EQ(after.edges, before.edges) << "A to C and C to B";
    EXPECT_EQ(after.vertices, before.vertices);
    int hair_halfedges = 0;
    // The first loop is taken as the face's outer boundary, so the rest is the hair. Two edges,
    // each walked on both sides, give four halfedges; the limit of ten ends the walk if the loop
    // never closes.
    for (LOOP_s* l = bottom->loop; l != nullptr; l = l->next)
        if (l != bottom->loop) {
            HALFEDGE_s* h = l->halfedge;
            for (int k = 0; k < 10; ++k, h = h->forward) {
                ++hair_halfedges;
                if (h->forward == l->halfedge) break;
            }
        }
    EXPECT_EQ(hair_halfedges, 4);
    // The counts are equal before and after, so they cannot show that anything happened; the
    // positions can. Each kind of span has its own decimal digit: the hair as built reads 101, the
    // merged one 11, and a second edge left between C and B would make it 12.
    int spans = 0;  // edges between the three points, as {A-B, A-C, C-B}
    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) {
        const vector s0 = e->halfedge->other->vertex->point->pvec, s1 = e->halfedge->vertex->point->pvec;
        // Ordering the two ends by x makes the match independent of the edge's direction.
        const double lo = std::fmin(s0.x, s1.x), hi = std::fmax(s0.x, s1.x);
        if (s0.y != 0.005 || s1.y != 0.005) continue;
        if (std::fabs(lo - A.x) < 1e-9 && std::fabs(hi - B.x) < 1e-9) spans += 100;
        if (std::fabs(lo - A.x) < 1e-9 && std::fabs(hi - C.x) < 1e-9) spans += 10;
        if (std::fabs(lo - C.x) < 1e-9 && std::fabs(hi - B.x) < 1e-9) spans += 1;
    }
    EXPECT_EQ(spans, 11) << "the hair runs A to C to B";
    expect_sound();
}

}  // namespace
